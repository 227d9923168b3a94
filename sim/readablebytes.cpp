/*
 * Turns bytes into text a person can read, one byte at a time, with hexByte() supplying the digits
 * for whatever is neither a carriage return nor printable ASCII.
 */
#include "readablebytes.h"

namespace {

constexpr char kCr = '\r';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr unsigned char kNibbleMask = 0x0F;

} // namespace

std::string readableBytes(const std::string &bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == kCr) {
            text += "<CR>";
        } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
            text += c;
        } else {
            text += '<' + hexByte(byte) + '>';
        }
    }
    return text;
}

std::string hexByte(std::uint8_t byte)
{
    // 0xA5 picks index 10 by the shift and 5 by the mask: "A5".
    return {kHexDigits[byte >> kNibbleBits], kHexDigits[byte & kNibbleMask]};
}
