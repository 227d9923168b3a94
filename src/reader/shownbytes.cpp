#include "shownbytes.h"

#include <array>
#include <iterator>

namespace {

constexpr int kByteValues = 256;
constexpr char16_t kHighestByte = 0xFF;
constexpr char16_t kFirstControlPicture = 0x2400; // U+2400 shows 0x00, up to U+241F for 0x1F
constexpr char16_t kLastC0 = 0x1F;
constexpr char16_t kDelete = 0x7F;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kFirstC1 = 0x80;
constexpr char16_t kSoftHyphen = 0xAD;
constexpr char16_t kHyphen = 0x2010;

// 0x80 to 0x9F as Windows code page 1252 shows them, the unused places filled with shades and
// blocks.
constexpr char16_t kC1StandIns[] = {
    0x20AC, 0x2591, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x2592, 0x017D, 0x2593, // 0x88
    0x2588, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2584, 0x017E, 0x0178, // 0x98
};
constexpr char16_t kLastC1 = kFirstC1 + std::size(kC1StandIns) - 1;

constexpr std::array<char16_t, kByteValues> makeTable()
{
    std::array<char16_t, kByteValues> table{};
    // The counter is wider than a byte: one of eight bits would wrap from 0xFF to 0 and never end
    // the loop.
    for (char16_t byte = 0; byte <= kHighestByte; ++byte) {
        if (byte <= kLastC0)
            table[byte] = kFirstControlPicture + byte;
        else if (byte == kDelete)
            table[byte] = kDeletePicture;
        else if (byte >= kFirstC1 && byte <= kLastC1)
            table[byte] = kC1StandIns[byte - kFirstC1];
        else if (byte == kSoftHyphen)
            table[byte] = kHyphen;
        else
            table[byte] = byte;
    }
    return table;
}

constexpr std::array<char16_t, kByteValues> kTable = makeTable();

} // namespace

QChar ShownBytes::standIn(uchar byte)
{
    return QChar(kTable[byte]);
}

QString ShownBytes::shown(const QString &raw)
{
    QString shown = raw;
    for (QChar &character : shown) {
        if (character.unicode() <= kHighestByte)
            character = standIn(static_cast<uchar>(character.unicode()));
    }
    return shown;
}

QString ShownBytes::raw(const QString &shown)
{
    QString raw = shown;
    for (QChar &character : raw) {
        // Stand-ins are never bytes themselves, so a byte is left as it is.
        if (character.unicode() <= kHighestByte)
            continue;
        for (int byte = 0; byte < kByteValues; ++byte) {
            if (kTable[static_cast<std::size_t>(byte)] == character.unicode()) {
                character = QChar(byte);
                break;
            }
        }
    }
    return raw;
}
