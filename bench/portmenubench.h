#pragma once

#include "bench.h"
#include "samples.h"

#include <string>

class ReportTable;

// How long a right-click on a port takes to bring up its menu of ten serial ports, and what the
// system's own port list costs on this machine. The ports are listed only when the menu opens:
// the idle figures of the start-up section show nothing runs in between.
class PortMenuBench : public Bench
{
public:
    PortMenuBench(int runs, std::string program);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    int runs_;
    std::string program_;

    Samples coldMs_;
    Samples menuMs_;
    Samples systemMs_;
    Samples presentMs_;
};
