#include "replyhistogram.h"

#include <algorithm>
#include <cmath>

namespace {

// The fastest time told apart, and each bucket's upper bound over its lower one.
constexpr double kSmallestMs = 0.01;
constexpr double kGrowth = 1.002;
// A time past an hour is no reply time but a clock gone wrong: it counts as an hour, so that
// no time can grow the counts without bound.
constexpr double kLargestMs = 3600.0 * 1000.0;
constexpr std::int64_t kHundred = 100;
// A bucket's middle, on the log scale its bounds are on.
constexpr double kHalfBucket = 0.5;

} // namespace

void ReplyHistogram::add(Reply::Clock::duration time)
{
    addMilliseconds(std::chrono::duration<double, std::milli>(time).count());
}

void ReplyHistogram::addMilliseconds(double ms)
{
    const std::size_t index = indexOf(ms);
    if (index >= counts_.size())
        counts_.resize(index + 1, 0);
    ++counts_[index];
    minimum_ = count_ == 0 ? ms : std::min(minimum_, ms);
    maximum_ = count_ == 0 ? ms : std::max(maximum_, ms);
    ++count_;
}

void ReplyHistogram::addTimeOut()
{
    ++timeOuts_;
}

std::optional<double> ReplyHistogram::percentile(int perHundred) const
{
    if (count_ == 0)
        return std::nullopt;
    // Nearest rank: the rank ceil(p * n), counted from 1.
    const std::int64_t rank =
        std::max<std::int64_t>(1, (perHundred * count_ + kHundred - 1) / kHundred);
    std::int64_t seen = 0;
    for (std::size_t index = 0; index < counts_.size(); ++index) {
        seen += counts_[index];
        if (seen >= rank)
            return shown(index);
    }
    return maximum_;
}

ReplyHistogram::Summary ReplyHistogram::summary() const
{
    constexpr int kMedian = 50;
    constexpr int kP95 = 95;
    constexpr int kP99 = 99;
    Summary summary;
    summary.count = count_;
    summary.timeOuts = timeOuts_;
    if (count_ == 0)
        return summary;
    summary.minimum = minimum_;
    summary.median = percentile(kMedian);
    summary.percentile95 = percentile(kP95);
    summary.percentile99 = percentile(kP99);
    summary.maximum = maximum_;
    return summary;
}

std::vector<ReplyHistogram::Bucket> ReplyHistogram::buckets() const
{
    std::vector<Bucket> held;
    for (std::size_t index = 0; index < counts_.size(); ++index) {
        if (counts_[index] > 0)
            held.push_back({shown(index), counts_[index]});
    }
    return held;
}

std::size_t ReplyHistogram::indexOf(double ms)
{
    const double kept = std::clamp(ms, kSmallestMs, kLargestMs);
    return static_cast<std::size_t>(std::floor(std::log(kept / kSmallestMs) / std::log(kGrowth)));
}

double ReplyHistogram::middleOf(std::size_t index)
{
    return kSmallestMs * std::pow(kGrowth, static_cast<double>(index) + kHalfBucket);
}

double ReplyHistogram::shown(std::size_t index) const
{
    return std::clamp(middleOf(index), minimum_, maximum_);
}
