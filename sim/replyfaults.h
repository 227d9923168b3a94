#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

// Which of the emulated reader's commands go wrong, now and then, as on a reader that is wearing
// out: some are never answered, some are answered late, and after so many commands none is
// answered at all, as by a reader that overheats. One draw is made for each command the reader
// knows, in the order they come in; the same seed draws the same faults, on any machine, and a
// seed shared with ReplyJitter draws faults that owe nothing to its delays.
//
// Not for sharing between threads: whoever holds it guards it.
class ReplyFaults
{
public:
    using Milliseconds = std::chrono::milliseconds;

    struct Settings
    {
        // The share of commands, 0 to 1, that are never answered.
        double failRate = 0;
        // The share, 0 to 1, of the commands that are answered that are answered late, by slow.
        double slowRate = 0;
        Milliseconds slow{0};
        // After this many commands (answered, dropped or late alike) none is answered.
        std::optional<std::uint64_t> failAfter;

        // Whether anything can go wrong at all.
        bool any() const { return failRate > 0 || (slowRate > 0 && slow.count() > 0) || failAfter; }
    };

    enum class Fault {
        None,
        Dropped,    // drawn by failRate: not answered
        Late,       // drawn by slowRate: answered slow later than it would be
        Overheated, // past failAfter: not answered
    };

    // What has been drawn so far. dropped counts every command that was not answered, those past
    // failAfter too.
    struct Counts
    {
        std::uint64_t commands = 0;
        std::uint64_t dropped = 0;
        std::uint64_t late = 0;
    };

    // Without a seed every run draws differently: it comes from std::random_device. Settings
    // that can make nothing go wrong draw nothing, and only count the commands.
    explicit ReplyFaults(Settings settings, std::optional<std::uint64_t> seed = std::nullopt);

    // The fault of the next command.
    Fault next();

    const Settings &settings() const { return settings_; }
    const Counts &counts() const { return counts_; }

private:
    // Whether a draw with this chance of coming true does; a chance of 0 draws nothing.
    bool happens(double chance);

    Settings settings_;
    Counts counts_;
    std::mt19937_64 engine_;
};
