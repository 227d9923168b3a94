#pragma once

#include "bench.h"
#include "samples.h"

#include <string>

class ReportTable;

// What the "Line" window costs the operations while it is open: the window's identification and
// dump against the paced emulator, with the window open and with it closed in turns, in one
// process (zem-bench-linewindow); and a dump at 300 baud, whose reply's row the open window
// updates while the bytes come. Closed, it costs nothing (section 5's idle row).
class LineWindowBench : public Bench
{
public:
    LineWindowBench(int runs, std::string program);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    struct Figure
    {
        Samples openMs;
        Samples closedMs;
        // Each open run over the closed run beside it.
        Samples ratio;
        Samples extraCpuMs;
        // The extra CPU over the open run's wall time, in percent of a core.
        Samples extraCpuShare;
    };

    int runs_;
    std::string program_;
    Figure identify_;
    Figure dump_;
    Figure slowDump_;
};
