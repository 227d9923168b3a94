#include "replyjitter.h"

#include <algorithm>
#include <limits>

namespace {

std::uint64_t deviceSeed()
{
    std::random_device device;
    constexpr int kDeviceBits = std::numeric_limits<std::random_device::result_type>::digits;
    std::uint64_t seed = 0;
    for (int bits = 0; bits < std::numeric_limits<std::uint64_t>::digits; bits += kDeviceBits)
        seed = (seed << kDeviceBits) | device();
    return seed;
}

} // namespace

ReplyJitter::ReplyJitter(Range range, std::optional<std::uint64_t> seed)
    : range_(range), engine_(seed ? *seed : deviceSeed())
{}

ReplyJitter::Microseconds ReplyJitter::next()
{
    const Microseconds min = range_.min;
    const Microseconds max = std::max<Microseconds>(range_.max, min);
    const auto values = static_cast<std::uint64_t>((max - min).count()) + 1;
    // The engine is the same in every standard library, its distributions are not: this draw is
    // made here so that a seed gives the same delays everywhere. Draws below the threshold are
    // thrown away, as they would make the low values a little likelier than the rest.
    const std::uint64_t threshold = (std::uint64_t(0) - values) % values;
    std::uint64_t drawn = engine_();
    while (drawn < threshold)
        drawn = engine_();
    return min + Microseconds(static_cast<Microseconds::rep>(drawn % values));
}
