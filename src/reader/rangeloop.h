#pragma once

#include "readerexchanges.h"

#include <QByteArray>
#include <functional>
#include <optional>

// The walk through a memory range, address by address, that the images, the reader check and
// anything else that goes over a range share: where it ends is decided here once. It ends at a
// stop asked for, checked before each address, and, by its policy, at the first address whose
// step failed or only once every address had its step (so that as many bytes as can be are
// written back, say). A step may also end the walk itself, with no failure (a card found
// missing, a stop seen as its exchange ended).
class RangeLoop
{
public:
    enum class Policy { StopAtFirstFailure, GoOn };

    // What one address's step found.
    enum class Step { Next, Failed, End };

    // How the walk ended: every address had its step (with no failure), a step failed (the
    // first of them with GoOn, which still went through the rest), a stop came before an
    // address, or a step ended the walk.
    enum class End { Done, Failed, Stopped, Ended };

    struct Walk
    {
        End end = End::Done;
        // How many addresses had their step.
        int stepped = 0;
        // Where the walk ended early: the address whose step failed or ended it, or the one the
        // stop came before; none when it went through the range.
        std::optional<int> endAddress;
        // The first address whose step failed, whether or not the walk went on past it.
        std::optional<int> firstFailure;

        bool done() const { return end == End::Done; }
    };

    // The step of one address, the index-th of the range.
    using Visit = std::function<Step(int index, int address)>;
    using OnRead = std::function<Step(int index, int address, const ReaderExchanges::ByteRead &)>;
    using OnWrite =
        std::function<Step(int index, int address, const ReaderExchanges::ByteWritten &)>;

    // stopRequested is read before each address; none: the walk goes through whatever comes.
    RangeLoop(Policy policy, const bool *stopRequested);

    // Goes through length addresses from from on.
    Walk walk(int from, int length, const Visit &visit) const;
    // The same, the step being a read of each address under the strict rules, whose outcome
    // goes to onByte.
    Walk read(ReaderExchanges &exchanges, char letter, int from, int length,
              const OnRead &onByte) const;
    // The same for a write of each of bytes from from on.
    Walk write(ReaderExchanges &exchanges, char letter, int from, const QByteArray &bytes,
               const OnWrite &onByte) const;

private:
    Policy policy_;
    const bool *stopRequested_;
};
