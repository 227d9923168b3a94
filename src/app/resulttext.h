#pragma once

#include <QByteArray>

// How a scripted run prints the bytes the reader gave, apart from the bytes themselves (--raw)
// and the plain hex digits of --read --hex.
class ResultText
{
public:
    // The bytes as UTF-8 text, each byte the character the window shows for it: a byte is the
    // character of the same value (0xE9 is é), but the control bytes, which a terminal would
    // act on rather than show (a carriage return, an escape sequence), show as the control
    // pictures, and the C1 bytes 0x80 to 0x9F as the window has them.
    static QByteArray text(const QByteArray &bytes);

    // The bytes as hexdump -C prints them: lines of sixteen with their offset, the hex in two
    // groups of eight and the printable ASCII beside it (a dot for any other byte); a line the
    // same as the one before is left out and stands as one "*"; the last line is the length.
    // No bytes print nothing at all.
    static QByteArray hexDump(const QByteArray &bytes);
};
