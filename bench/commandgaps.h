#pragma once

#include "arrivallog.h"
#include "moment.h"
#include "samples.h"

#include <string>

class ReportTable;

// Where the program's extra time beside the plain client's lies, from when the paced emulator
// had each command (ArrivalLog): from the start of the run to the first command (for the
// program, mostly the open), each exchange (the mean time from one command to the next), and
// from the last command to the end (its reply and the close); each the program's less the
// client's in the same run.
class CommandGaps
{
public:
    using Arrivals = ArrivalLog::Arrivals;

    // One run of the program and the client's run of the same exchanges right after it. A run
    // whose commands were not all seen on both sides adds nothing.
    void add(const Moment &start, const Moment &end, const Arrivals &ours,
             const Moment &clientStart, const Moment &clientEnd, const Arrivals &theirs);
    // Reference rows under a figure, the program named as who ("program", "check").
    void report(ReportTable &table, const std::string &who) const;

private:
    Samples firstCommandExtraMs_;
    Samples exchangeExtraMs_;
    Samples lastCommandExtraMs_;
};
