#pragma once

#include "bench.h"
#include "samples.h"

#include <cstddef>
#include <string>

class ReportTable;

// How long the burn-in's picture of a run of 100,000 rounds takes to draw, as SVG and as PNG, once
// every exchange of the run is in it; and what taking them in cost as the run went.
class ReplyPlotBench : public Bench
{
public:
    ReplyPlotBench(int runs, std::string program);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    int runs_;
    std::string program_;

    Samples feedMs_;
    Samples svgMs_;
    Samples pngMs_;
    long long records_ = 0;
    std::size_t svgBytes_ = 0;
    std::size_t pngBytes_ = 0;
};
