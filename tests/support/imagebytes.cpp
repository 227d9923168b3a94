/*
 * Builds test images and the command text that carries them, and converts images between
 * QByteArray and byte vectors. Each command is a letter, a decimal address and, for a write, the
 * raw data byte, closed by a carriage return.
 */
#include "imagebytes.h"

namespace {

// Addresses go on the line with at least this many digits.
constexpr int kAddressDigits = 4;
constexpr char kCarriageReturn = '\r';

} // namespace

QByteArray ImageBytes::everyByte()
{
    QByteArray bytes;
    for (int value = 0; value < kByteValues; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

QByteArray ImageBytes::everyByteFrom(int first)
{
    QByteArray bytes;
    for (int i = 0; i < kByteValues; ++i) {
        // With first at 250, i = 6 gives 256 % 256 = 0, so the count goes on from 0xFF to 0x00.
        // The carriage return is left out here and added after the loop.
        const char byte = static_cast<char>((first + i) % kByteValues);
        if (byte != kCarriageReturn)
            bytes += byte;
    }
    return bytes + kCarriageReturn;
}

std::vector<std::uint8_t> ImageBytes::toMemory(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QByteArray ImageBytes::fromMemory(const std::vector<std::uint8_t> &memory)
{
    return QByteArray(reinterpret_cast<const char *>(memory.data()),
                      static_cast<qsizetype>(memory.size()));
}

QByteArray ImageBytes::reads(char letter, int from, int length)
{
    QByteArray commands;
    for (int at = from; at < from + length; ++at)
        commands += letter + address(at) + '\r';
    return commands;
}

QByteArray ImageBytes::writes(char letter, int from, const QByteArray &image)
{
    QByteArray commands;
    for (int i = 0; i < image.size(); ++i)
        commands += letter + address(from + i) + image.at(i) + '\r';
    return commands;
}

QByteArray ImageBytes::address(int value)
{
    // 7 becomes 0007; a number with more digits is not cut.
    return QByteArray::number(value).rightJustified(kAddressDigits, '0');
}
