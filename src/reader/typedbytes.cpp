#include "typedbytes.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr QChar kEscape(u'\\');
constexpr char kHexEscape = 'x';
constexpr int kHexBase = 16;
constexpr int kDigitsPerByte = 2;
// The last character that is one byte as Latin-1.
constexpr char16_t kLastByte = 0xFF;

// Each escape and the byte it stands for.
struct Escape
{
    char letter;
    char byte;
};
constexpr Escape kEscapes[] = {
    {'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'e', '\x1b'}, {'0', '\0'}, {'\\', '\\'},
};

int hexDigit(QChar character)
{
    bool ok = false;
    const int value = QString(character).toInt(&ok, kHexBase);
    return ok ? value : -1;
}

const QString kTwoDigitsEach = QStringLiteral("Hex bytes are two digits each, as in 0D 0A.");

TypedBytes::Parsed refused(const QString &failure)
{
    return {QByteArray(), failure};
}

} // namespace

TypedBytes::Parsed TypedBytes::parse(const QString &typed, Form form)
{
    return form == Form::Hex ? fromHex(typed) : fromText(typed);
}

TypedBytes::Parsed TypedBytes::fromText(const QString &typed)
{
    QByteArray bytes;
    bytes.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar character = typed.at(i);
        if (character != kEscape) {
            if (character.unicode() > kLastByte) {
                return refused(
                    QStringLiteral("\"%1\" is not one byte; type it as \\xHH.").arg(character));
            }
            bytes.append(char(character.unicode()));
            continue;
        }
        if (++i == typed.size()) {
            return refused(
                QStringLiteral("A \\ at the end stands for nothing; type \\\\ for a \\."));
        }
        const QChar letter = typed.at(i);
        if (letter == QLatin1Char(kHexEscape)) {
            const int high = i + 1 < typed.size() ? hexDigit(typed.at(i + 1)) : -1;
            const int low = i + 2 < typed.size() ? hexDigit(typed.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                return refused(QStringLiteral("\\x takes two hex digits, as in \\x0D."));
            }
            bytes.append(char(high * kHexBase + low));
            i += kDigitsPerByte;
            continue;
        }
        const auto *found =
            std::find_if(std::begin(kEscapes), std::end(kEscapes), [letter](const Escape &escape) {
                return letter == QLatin1Char(escape.letter);
            });
        if (found == std::end(kEscapes)) {
            return refused(
                QStringLiteral("\\%1 is no escape; those known are \\r \\n \\t \\e \\0 \\\\ "
                               "and \\xHH.")
                    .arg(letter));
        }
        bytes.append(found->byte);
    }
    return {bytes, std::nullopt};
}

TypedBytes::Parsed TypedBytes::fromHex(const QString &typed)
{
    QByteArray bytes;
    int high = -1;
    for (const QChar character : typed) {
        if (character.isSpace()) {
            if (high >= 0) {
                return refused(kTwoDigitsEach);
            }
            continue;
        }
        const int digit = hexDigit(character);
        if (digit < 0) {
            return refused(QStringLiteral("\"%1\" is not a hex digit.").arg(character));
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        bytes.append(char(high * kHexBase + digit));
        high = -1;
    }
    if (high >= 0) {
        return refused(kTwoDigitsEach);
    }
    return {bytes, std::nullopt};
}
