/*
 * Writes the memory file as text: a magic line, then for each memory a heading with its name and
 * size, and its bytes as rows of upper-case hex behind a decimal address.
 */
#include "memorytext.h"

#include <iterator>

namespace {

constexpr char kMagic[] = "zem-reader-sim memory 1";
constexpr char kBlank = '\xFF';
constexpr int kBytesPerLine = 32;
constexpr int kAddressDigits = 4;

struct MemoryLayout
{
    const char *name;
    int size;
};
// A poke's memory number is an index here, so the order must match the header's constants.
constexpr MemoryLayout kMemories[] = {{"card8", 256}, {"card16", 8192}, {"eprom", 1024}};

} // namespace

QByteArray MemoryText::of(const QList<Poke> &pokes)
{
    QByteArray text = QByteArray(kMagic) + "\n";
    for (int m = 0; m < int(std::size(kMemories)); ++m) {
        QByteArray content(kMemories[m].size, kBlank);
        for (const Poke &poke : pokes) {
            if (poke.memory == m)
                content[poke.address] = poke.byte;
        }
        text += QByteArray(kMemories[m].name) + " " + QByteArray::number(kMemories[m].size) + "\n";
        // The 256 bytes of card8 make 8 rows, from 0000 to 0224.
        for (int address = 0; address < content.size(); address += kBytesPerLine) {
            text += QByteArray::number(address).rightJustified(kAddressDigits, '0') + " " +
                    content.mid(address, kBytesPerLine).toHex().toUpper() + "\n";
        }
    }
    return text;
}
