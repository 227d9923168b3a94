/*
 * Goes through consecutive addresses and records in a Walk how far it got and why it ended. walk()
 * holds the loop and its rules for ending; read() and write() wrap one strict exchange per address
 * in a visit and pass its outcome to the caller's callback, whose Step steers the loop.
 */
#include "rangeloop.h"

namespace {

// A range says whether the memory holds the right bytes: a status other than the good one
// fails its step.
constexpr ReaderExchanges::Rules kRules = ReaderExchanges::Rules::Strict;

} // namespace

RangeLoop::RangeLoop(Policy policy, const bool *stopRequested)
    : policy_(policy), stopRequested_(stopRequested)
{}

RangeLoop::Walk RangeLoop::walk(int from, int length, const Visit &visit) const
{
    Walk walk;
    for (int index = 0; index < length; ++index) {
        const int address = from + index;
        // Looked at before an address only: a stop that comes during the last step does not show
        // in the Walk, so a caller that cares asks its flag too.
        if (stopRequested_ && *stopRequested_) {
            walk.end = End::Stopped;
            walk.endAddress = address;
            return walk;
        }
        const Step step = visit(index, address);
        ++walk.stepped;
        if (step == Step::End) {
            walk.end = End::Ended;
            walk.endAddress = address;
            return walk;
        }
        if (step != Step::Failed)
            continue;
        if (!walk.firstFailure)
            walk.firstFailure = address;
        // With GoOn a later stop or End step overwrites this; firstFailure still tells of the
        // failure.
        walk.end = End::Failed;
        if (policy_ == Policy::StopAtFirstFailure) {
            walk.endAddress = address;
            return walk;
        }
    }
    return walk;
}

RangeLoop::Walk RangeLoop::read(ReaderExchanges &exchanges, char letter, int from, int length,
                                const OnRead &onByte) const
{
    return walk(from, length, [&](int index, int address) {
        return onByte(index, address, exchanges.readByte(letter, address, kRules));
    });
}

RangeLoop::Walk RangeLoop::write(ReaderExchanges &exchanges, char letter, int from,
                                 const QByteArray &bytes, const OnWrite &onByte) const
{
    return walk(from, static_cast<int>(bytes.size()), [&](int index, int address) {
        return onByte(
            index, address,
            exchanges.writeByte(letter, address, static_cast<uchar>(bytes.at(index)), kRules));
    });
}
