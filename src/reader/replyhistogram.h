#pragma once

#include "reply.h"

#include <cstdint>
#include <optional>
#include <vector>

// The reply times of one kind over a run of any length, in a bounded space: each time goes into
// a bucket that holds the times within 0.2 % of one another, from 10 microseconds up (a faster
// one counts as 10 microseconds), so the figures read from it are within 0.1 % of the exact
// ones, and a day of replies takes no more room than a minute of them: about 5,400 counts for
// times up to half a second. The fastest and the slowest are kept exactly.
class ReplyHistogram
{
public:
    // In milliseconds; the times are unset while there are none.
    struct Summary
    {
        std::int64_t count = 0;
        std::int64_t timeOuts = 0;
        std::optional<double> minimum;
        // By nearest rank, as the percentiles: the smallest time that at least half of the
        // times do not exceed.
        std::optional<double> median;
        std::optional<double> percentile95;
        std::optional<double> percentile99;
        std::optional<double> maximum;
    };

    // One bucket that holds times: its middle in milliseconds and how many.
    struct Bucket
    {
        double middle;
        std::int64_t count;
    };

    void add(Reply::Clock::duration time);
    void addMilliseconds(double ms);
    void addTimeOut();

    std::int64_t count() const { return count_; }
    std::int64_t timeOuts() const { return timeOuts_; }
    // The time by nearest rank that at least perHundred in a hundred of the times do not exceed,
    // within the buckets' width; none while there are no times.
    std::optional<double> percentile(int perHundred) const;
    Summary summary() const;
    // The buckets that hold a time, fastest first.
    std::vector<Bucket> buckets() const;

private:
    static std::size_t indexOf(double ms);
    static double middleOf(std::size_t index);
    // The bucket's middle, kept within the times that really came.
    double shown(std::size_t index) const;

    std::vector<std::int64_t> counts_;
    std::int64_t count_ = 0;
    std::int64_t timeOuts_ = 0;
    double minimum_ = 0;
    double maximum_ = 0;
};
