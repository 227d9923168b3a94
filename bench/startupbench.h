#pragma once

#include "bench.h"
#include "samples.h"

#include <chrono>
#include <string>

class ReportTable;

// Figure 5: how long the window takes to come up, how much memory the program holds once it is
// up, and whether anything in it wakes up while it sits idle.
class StartupBench : public Bench
{
public:
    struct Programs
    {
        std::string window;   // constructs and shows the main window, reports the moments
        std::string cardtest; // the program itself
    };

    StartupBench(int runs, int idleRuns, std::chrono::seconds idleLength, Programs programs);

    // Only the start-up figures: no idle count, no memory.
    void setStartupOnly(bool startupOnly) { startupOnly_ = startupOnly; }

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    bool measureStartup();
    bool measureIdle();

    int runs_;
    bool startupOnly_ = false;
    int idleRuns_;
    std::chrono::seconds idleLength_;
    Programs programs_;

    Samples shownMs_;
    Samples paintedMs_;
    Samples peakMb_;
    Samples wakeupsPerSecond_;
    std::string wakeupDetail_;
};
