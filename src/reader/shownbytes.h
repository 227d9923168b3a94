#pragma once

#include <QString>

// How the reader's bytes are shown as characters, by the window's fields and by the text a
// scripted run prints, and back. A byte that would break a row, draw as nothing or act on a
// terminal shows as a visible character that is not a byte itself, so each byte takes exactly
// one place and the program still reads back the byte that came:
// - the control bytes 0x00 to 0x1F and 0x7F: the control pictures, U+2400 to U+241F and U+2421;
// - 0x80 to 0x9F: the characters Windows code page 1252 puts there, which is what the reader's
//   bytes showed as on the program's first platform; its five unused places (0x81, 0x8D, 0x8F,
//   0x90, 0x9D) show as the shades and blocks ░ ▒ ▓ █ ▄;
// - the soft hyphen 0xAD, which shows only where a line breaks: the hyphen U+2010.
// Every other byte shows as itself; the no-break space 0xA0 takes its place as a blank, like
// the space.
class ShownBytes
{
public:
    // Raw bytes as Latin-1 characters to what a field shows; other characters stay as they are.
    static QString shown(const QString &raw);
    // What a field shows back to the raw bytes; characters that stand for no byte stay.
    static QString raw(const QString &shown);
    // The character that shows the byte.
    static QChar standIn(uchar byte);
};
