#pragma once

#include <QByteArray>
#include <QString>

// The reader's bytes in hex, as the program's texts name them: one byte as a status or a
// difference names it, and a run of bytes as the reports and the line window list them.
class HexText
{
public:
    // "0x0D": two upper-case digits after a lower-case 0x.
    static QString byte(uchar value);
    // "0D 0A 41": two upper-case digits a byte, a space between two bytes.
    static QString bytes(const QByteArray &bytes);
};
