#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

// How much later than its reply delay each of the emulated reader's own answers starts: drawn
// evenly from a range to the microsecond, so that percentiles taken over many answers spread
// over the whole range and do not bunch at whole milliseconds. The same seed draws the same
// delays, on any machine.
//
// Not for sharing between threads: whoever holds it guards it.
class ReplyJitter
{
public:
    using Milliseconds = std::chrono::milliseconds;
    using Microseconds = std::chrono::microseconds;

    // Both ends are drawn too; a max below min counts as min.
    struct Range
    {
        Milliseconds min{0};
        Milliseconds max{0};
    };

    // Without a seed every run draws differently: it comes from std::random_device.
    explicit ReplyJitter(Range range, std::optional<std::uint64_t> seed = std::nullopt);

    // The delay for the next answer.
    Microseconds next();

    const Range &range() const { return range_; }

private:
    Range range_;
    std::mt19937_64 engine_;
};
