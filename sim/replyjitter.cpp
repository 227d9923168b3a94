#include "replyjitter.h"

#include "simseed.h"

#include <algorithm>

ReplyJitter::ReplyJitter(Range range, std::optional<std::uint64_t> seed)
    : range_(range), engine_(seed ? *seed : freshSeed())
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
