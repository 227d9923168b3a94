#pragma once

#include "reply.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

// How long the reader took to answer, kind by kind: each time counted from the moment the
// command's last byte was handed to the line to the moment the awaited byte was taken from it,
// and the waits that ran out without it.
class ReplyTimes
{
public:
    enum class Kind { Identify, ReadStatus, ReadData, WriteStatus, DumpFirstByte };
    static constexpr std::array<Kind, 5> kKinds = {Kind::Identify, Kind::ReadStatus, Kind::ReadData,
                                                   Kind::WriteStatus, Kind::DumpFirstByte};

    // In milliseconds; the times are unset while there are none.
    struct Summary
    {
        int count = 0;
        int timeOuts = 0;
        std::optional<double> minimum;
        std::optional<double> median;
        // The 95th percentile by nearest rank: the smallest time that at least 95 in a hundred
        // of the times do not exceed.
        std::optional<double> percentile95;
        std::optional<double> maximum;
    };

    // "identify", "read status", "read data", "write status", "dump first byte".
    static QString name(Kind kind);

    void add(Kind kind, Reply::Clock::duration time);
    void addTimeOut(Kind kind);
    // The time a one-part reply took to end, or its time-out; nothing for a reply that ended
    // otherwise.
    void addEnd(Kind kind, const Reply &reply);
    // Takes in what another record holds.
    void add(const ReplyTimes &other);

    Summary summary(Kind kind) const;
    // Whether anything of the kind was recorded at all.
    bool has(Kind kind) const;

    // The figures of a summary, from times in milliseconds in any order.
    static Summary summarise(std::vector<double> times, int timeOuts);

private:
    struct Record
    {
        std::vector<double> times;
        int timeOuts = 0;
    };

    Record &record(Kind kind);
    const Record &record(Kind kind) const;

    std::array<Record, kKinds.size()> records_;
};
