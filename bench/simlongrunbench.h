#pragma once

#include "bench.h"
#include "samples.h"

#include <string>

class ReportTable;

// Figure 6: the emulator program as it runs for days. A million commands must leave its memory
// where it was, a flood of bytes without a CR must cost it time in proportion, and a flood of
// dump commands must cost it no more than it may owe, whether the client reads or not.
class SimLongRunBench : public Bench
{
public:
    SimLongRunBench(int runs, std::string simProgram);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    bool measureCommands();
    bool measureJunk();
    bool measureDumpFlood();

    int runs_;
    std::string program_;

    Samples commandGrowthMb_;
    Samples secondHalfGrowthMb_;
    Samples commandSeconds_;
    Samples junkCpuSeconds_;
    Samples junkGrowthMb_;
    Samples floodStartMb_;
    Samples floodReadPeakMb_;
    Samples floodUnreadPeakMb_;
    Samples floodLeftMb_;
    Samples floodDumpsPerSecond_;
};
