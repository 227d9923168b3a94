/*
 * Formats bytes as upper-case hex, padding a single value so that 10 gives "0x0A" with the prefix
 * left in lower case.
 */
#include "hextext.h"

namespace {

constexpr int kDigitsPerByte = 2;
constexpr int kHex = 16;
constexpr char kSeparator = ' ';

} // namespace

QString HexText::byte(uchar value)
{
    return QStringLiteral("0x") +
           QString::number(value, kHex).toUpper().rightJustified(kDigitsPerByte, QLatin1Char('0'));
}

QString HexText::bytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(kSeparator).toUpper());
}
