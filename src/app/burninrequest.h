#pragma once

#include <QString>
#include <chrono>
#include <optional>

// How long a reader check goes on, as the command line gave it, and what it leaves behind:
// a run of rounds with --repeat or --for, the log and the picture of its exchanges.
struct BurnInRequest
{
    // The most rounds --repeat takes, and the longest --for: past any burn-in, and far from
    // what the counts' and the clock's types hold.
    static constexpr int kMostRounds = 100'000'000;
    static constexpr std::chrono::seconds kLongest = std::chrono::hours(24 * 366);

    // So many rounds; none: as many as fit in duration, or one round when there is none either
    // (a single check that leaves a log or a picture).
    std::optional<int> rounds;
    // Rounds start until this much time has passed since the first; none: rounds decide.
    std::optional<std::chrono::seconds> duration;
    // The CSV log of every exchange ("-" for stdout), and the picture; empty for none.
    QString logFile;
    QString plotFile;

    // Whether the check runs as a burn-in at all: a single check with none of these prints
    // and reports as it always has.
    bool wanted() const { return rounds || duration || !logFile.isEmpty() || !plotFile.isEmpty(); }
};
