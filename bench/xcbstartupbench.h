#pragma once

#include "bench.h"
#include "samples.h"

#include <string>

class ReportTable;

// Start-up on a real X server (Xvfb of the bench's own, no window manager): from the moment the
// program is spawned to the first frame it draws into its window, for zem-cardtest and, in turns
// with it, for CuteCom, a general serial terminal made with Qt as well, which starts to a window
// of about the same kind. The same watch times both (FirstFrameWatch), from outside.
class XcbStartupBench : public Bench
{
public:
    struct Programs
    {
        std::string cardtest;
        std::string cutecom;
    };

    XcbStartupBench(int runs, Programs programs);

    // False when a program did not draw its window; a machine without Xvfb or CuteCom leaves the
    // section out (see skipped()).
    bool measure() override;
    std::string skipped() const { return skipped_; }
    // Rows under the headless start-up's, in its section.
    void report(ReportTable &table) const override;

private:
    int runs_;
    Programs programs_;
    std::string skipped_;

    Samples cardtestMs_;
    Samples cutecomMs_;
    Samples ratio_;
};
