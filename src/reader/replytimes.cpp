#include "replytimes.h"

#include <algorithm>

namespace {

// In hundredths, so that the rank is found in whole numbers: 0.95 has no exact double.
constexpr std::size_t kPercentile = 95;
constexpr std::size_t kHundred = 100;
constexpr double kHalf = 0.5;

} // namespace

QString ReplyTimes::name(Kind kind)
{
    switch (kind) {
    case Kind::Identify:
        return QStringLiteral("identify");
    case Kind::ReadStatus:
        return QStringLiteral("read status");
    case Kind::ReadData:
        return QStringLiteral("read data");
    case Kind::WriteStatus:
        return QStringLiteral("write status");
    case Kind::DumpFirstByte:
        return QStringLiteral("dump first byte");
    }
    Q_UNREACHABLE();
}

void ReplyTimes::add(Kind kind, Reply::Clock::duration time)
{
    record(kind).times.push_back(std::chrono::duration<double, std::milli>(time).count());
}

void ReplyTimes::addTimeOut(Kind kind)
{
    ++record(kind).timeOuts;
}

void ReplyTimes::addEnd(Kind kind, const Reply &reply)
{
    if (reply.complete() && reply.lastByteAfter)
        add(kind, *reply.lastByteAfter);
    else if (reply.end == Reply::End::TimeOut)
        addTimeOut(kind);
}

void ReplyTimes::add(const ReplyTimes &other)
{
    for (const Kind kind : kKinds) {
        const Record &theirs = other.record(kind);
        Record &ours = record(kind);
        ours.times.insert(ours.times.end(), theirs.times.begin(), theirs.times.end());
        ours.timeOuts += theirs.timeOuts;
    }
}

ReplyTimes::Summary ReplyTimes::summary(Kind kind) const
{
    const Record &kept = record(kind);
    return summarise(kept.times, kept.timeOuts);
}

// True after time-outs alone, when the summary has a count of 0.
bool ReplyTimes::has(Kind kind) const
{
    const Record &kept = record(kind);
    return !kept.times.empty() || kept.timeOuts > 0;
}

ReplyTimes::Summary ReplyTimes::summarise(std::vector<double> times, int timeOuts)
{
    Summary summary;
    summary.count = static_cast<int>(times.size());
    summary.timeOuts = timeOuts;
    // front(), back() and rank - 1 below need at least one time.
    if (times.empty())
        return summary;
    std::sort(times.begin(), times.end());
    const std::size_t count = times.size();
    summary.minimum = times.front();
    summary.maximum = times.back();
    const std::size_t middle = count / 2;
    // Four times give middle 2, so the median is the mean of indexes 1 and 2.
    summary.median = count % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) * kHalf;
    // Nearest rank: the rank ceil(p * n), counted from 1.
    const std::size_t rank = (kPercentile * count + kHundred - 1) / kHundred;
    // 20 times give (1900 + 99) / 100 = rank 19, index 18; a single time gives rank 1, index 0.
    summary.percentile95 = times[rank - 1];
    return summary;
}

ReplyTimes::Record &ReplyTimes::record(Kind kind)
{
    // The kind's numeric value is the index.
    return records_.at(static_cast<std::size_t>(kind));
}

const ReplyTimes::Record &ReplyTimes::record(Kind kind) const
{
    return records_.at(static_cast<std::size_t>(kind));
}
