#include "replyfaults.h"

#include "simseed.h"

#include <cmath>
#include <limits>

namespace {

// The faults' draws, apart from the jitter's, which keeps the seed as it is given.
constexpr std::uint64_t kFaultStream = 1;

} // namespace

ReplyFaults::ReplyFaults(Settings settings, std::optional<std::uint64_t> seed)
    : settings_(settings),
      engine_(settings.any() ? streamSeed(seed ? *seed : freshSeed(), kFaultStream) : 0)
{}

bool ReplyFaults::happens(double chance)
{
    if (!(chance > 0))
        return false;
    // The engine is the same in every standard library, its distributions are not: the draw is
    // compared here, so that a seed gives the same faults everywhere. Below 1 the threshold is
    // below 2^64, and a chance of 1 always comes true.
    const std::uint64_t drawn = engine_();
    if (chance >= 1)
        return true;
    constexpr int kEngineBits = std::numeric_limits<std::uint64_t>::digits;
    return drawn < static_cast<std::uint64_t>(std::ldexp(chance, kEngineBits));
}

ReplyFaults::Fault ReplyFaults::next()
{
    ++counts_.commands;
    if (settings_.failAfter && counts_.commands > *settings_.failAfter) {
        ++counts_.dropped;
        return Fault::Overheated;
    }
    if (happens(settings_.failRate)) {
        ++counts_.dropped;
        return Fault::Dropped;
    }
    if (settings_.slow.count() > 0 && happens(settings_.slowRate)) {
        ++counts_.late;
        return Fault::Late;
    }
    return Fault::None;
}
