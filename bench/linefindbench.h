#pragma once

#include "bench.h"
#include "samples.h"

#include <string>

class ReportTable;

// How long the "Line" window's find takes over a full history of 100,000 rows: to a hit in the
// last row, through rows none of which has it, and among the rows a filter shows.
class LineFindBench : public Bench
{
public:
    LineFindBench(int runs, std::string program);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    int runs_;
    std::string program_;

    Samples hitMs_;
    Samples missMs_;
    Samples filteredMs_;
};
