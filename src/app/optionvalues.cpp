/*
 * Turns the text of an option into a number, bytes, a port, a memory or a time, and returns
 * nullopt for text that does not fit. The numeric readers go through numberIn(), which checks the
 * digits first and the range after. No state is kept, so the calls are independent of each other.
 */
#include "optionvalues.h"

#include "burninrequest.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int kDecimal = 10;
constexpr int kHex = 16;
constexpr int kHighestByte = 0xFF;
constexpr int kDigitsPerByte = 2;
const QString kHexPrefix = QStringLiteral("0x");

// Stricter than toInt(), which also takes a sign, blanks around the number and, in base 16, a
// "0x". Empty text is refused. A character outside Latin-1 becomes 0 in toLatin1() and so fails as
// well.
bool allDigits(const QString &text, int base)
{
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        const char latin = character.toLatin1();
        const bool digit = latin >= '0' && latin <= '9';
        const bool hexLetter = (latin >= 'a' && latin <= 'f') || (latin >= 'A' && latin <= 'F');
        if (!digit && !(base == kHex && hexLetter))
            return false;
    }
    return true;
}

// Both limits are included. Leading zeros are accepted: "007" is 7.
std::optional<int> numberIn(const QString &text, int base, int lowest, int highest)
{
    if (!allDigits(text, base))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, base);
    // Digits alone can still be too many for an int, as in "99999999999"; then ok is false and
    // value means nothing.
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> OptionValues::address(const QString &text)
{
    return numberIn(text, kDecimal, CommandSet::kLowestAddress, CommandSet::kHighestAddress);
}

std::optional<int> OptionValues::length(const QString &text)
{
    return numberIn(text, kDecimal, 1, CommandSet::kHighestAddress + 1);
}

// The prefix decides the base: "0x1F" is 31, "31" is the same byte, and "1F" is refused. A bare
// "0x" leaves no digits and is refused too.
std::optional<uchar> OptionValues::byte(const QString &text)
{
    const bool hex = text.startsWith(kHexPrefix, Qt::CaseInsensitive);
    const std::optional<int> value =
        hex ? numberIn(text.mid(kHexPrefix.size()), kHex, 0, kHighestByte)
            : numberIn(text, kDecimal, 0, kHighestByte);
    if (!value)
        return std::nullopt;
    return static_cast<uchar>(*value);
}

// "4865 00FF" splits into two groups of four digits and gives the four bytes 48 65 00 FF. A blank
// may not split a pair: "486 5" fails although it has four digits in all.
std::optional<QByteArray> OptionValues::hexBytes(const QString &text)
{
    const QStringList groups =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Blank text is an error here, so a result holds at least one byte.
    if (groups.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    for (const QString &group : groups) {
        // Checked before the conversion, which is why toInt() below can go without its ok flag.
        if (group.size() % kDigitsPerByte != 0 || !allDigits(group, kHex))
            return std::nullopt;
        for (qsizetype i = 0; i < group.size(); i += kDigitsPerByte)
            bytes += static_cast<char>(group.mid(i, kDigitsPerByte).toInt(nullptr, kHex));
    }
    return bytes;
}

// Compares the text as a whole, so "01" or " 1" matches no port.
std::optional<CommPort> OptionValues::port(const QString &text)
{
    for (const CommPort port : CommPorts::kAll) {
        if (text == QString::number(CommPorts::number(port)))
            return port;
    }
    return std::nullopt;
}

std::optional<CommandSet::Device> OptionValues::memory(const QString &text)
{
    return CommandSet::reader().deviceNamed(text);
}

// The command set must have at least one device, because takeLast() needs a name to take.
QString OptionValues::memoryNames()
{
    QStringList names;
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices())
        names << CommandSet::reader().name(entry.device);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

std::optional<int> OptionValues::rounds(const QString &text)
{
    return numberIn(text, kDecimal, 1, BurnInRequest::kMostRounds);
}

// The last letter picks the unit and the rest is the count: "30m" gives 30 times 60, 1800 seconds.
// Letters are matched in lower case only, and a number without one, such as "90", is refused.
std::optional<std::chrono::seconds> OptionValues::duration(const QString &text)
{
    using std::chrono::seconds;
    const std::pair<QChar, seconds> units[] = {{QLatin1Char('s'), seconds(1)},
                                               {QLatin1Char('m'), std::chrono::minutes(1)},
                                               {QLatin1Char('h'), std::chrono::hours(1)}};
    if (text.isEmpty())
        return std::nullopt;
    for (const auto &[letter, unit] : units) {
        if (text.back() != letter)
            continue;
        // Bounded before it is multiplied, so that no count overflows.
        const std::optional<int> count = numberIn(text.chopped(1), kDecimal, 1,
                                                  static_cast<int>(BurnInRequest::kLongest / unit));
        // Ends the search at once, since no other unit has this letter.
        if (!count)
            return std::nullopt;
        return unit * *count;
    }
    return std::nullopt;
}
