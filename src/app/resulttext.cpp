/*
 * Turns bytes into printable output in two independent ways, keeping nothing between calls. Text
 * is decoded byte for byte and passed through ShownBytes. The listing walks the bytes in steps of
 * sixteen, and each step is either formatted by dumpLine or folded into a star.
 */
#include "resulttext.h"

#include "shownbytes.h"

#include <QString>

namespace {

constexpr qsizetype kLineLength = 16;
constexpr qsizetype kGroupLength = kLineLength / 2;
constexpr int kOffsetDigits = 8;
constexpr int kHexBase = 16;
constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';
constexpr char kNotPrintable = '.';
constexpr char kSpace = ' ';
constexpr char kNewline = '\n';
const QByteArray kRepeated = QByteArrayLiteral("*\n");
// Where a byte is missing from the last line: its two digits and the space after them.
const QByteArray kMissingByte = QByteArrayLiteral("   ");

QByteArray offset(qsizetype at)
{
    // Pads but never cuts: an offset of more than eight digits keeps them all.
    return QByteArray::number(at, kHexBase).rightJustified(kOffsetDigits, '0');
}

bool printable(char byte)
{
    // Bytes from 0x80 up fail either way: as negative values where char is signed, as values above
    // '~' where it is not.
    return byte >= kFirstPrintable && byte <= kLastPrintable;
}

QByteArray dumpLine(qsizetype at, const QByteArray &line)
{
    QByteArray text = offset(at) + kSpace;
    for (qsizetype i = 0; i < kLineLength; ++i) {
        if (i % kGroupLength == 0)
            text += kSpace;
        text += i < line.size() ? line.mid(i, 1).toHex() + kSpace : kMissingByte;
    }
    text += " |";
    for (const char byte : line)
        text += printable(byte) ? byte : kNotPrintable;
    return text + "|\n";
}

} // namespace

QByteArray ResultText::text(const QByteArray &bytes)
{
    return ShownBytes::shown(QString::fromLatin1(bytes)).toUtf8();
}

QByteArray ResultText::hexDump(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QByteArray();
    QByteArray text;
    QByteArray previous;
    bool skipping = false;
    for (qsizetype at = 0; at < bytes.size(); at += kLineLength) {
        const QByteArray line = bytes.mid(at, kLineLength);
        // The first line never matches, as previous starts empty; nor does a short last line after
        // a full one.
        if (line == previous) {
            if (!skipping)
                text += kRepeated;
            skipping = true;
            continue;
        }
        skipping = false;
        text += dumpLine(at, line);
        previous = line;
    }
    // For 20 bytes this is 00000014.
    return text + offset(bytes.size()) + kNewline;
}
