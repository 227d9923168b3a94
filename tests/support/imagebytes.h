#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// Images and the commands that move them, written out by the test itself so that they can be
// compared byte for byte with what the reader received.
class ImageBytes
{
public:
    static constexpr int kByteValues = 256;

    // Every byte value once, 0x00 to 0xFF in order: the carriage return 0x0D among them.
    static QByteArray everyByte();
    // Every byte value once, counting up from first and round, with the carriage return moved
    // to the end: a dump of it runs to that carriage return, and the rows show the values from
    // first on.
    static QByteArray everyByteFrom(int first);

    // The emulator keeps its memories as vectors of bytes.
    static std::vector<std::uint8_t> toMemory(const QByteArray &bytes);
    static QByteArray fromMemory(const std::vector<std::uint8_t> &memory);

    // The read and the write commands of a whole range, one byte each, as the reader receives
    // them.
    static QByteArray reads(char letter, int from, int length);
    static QByteArray writes(char letter, int from, const QByteArray &image);

private:
    static QByteArray address(int value);
};
