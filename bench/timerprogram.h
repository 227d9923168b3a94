#pragma once

#include "childprocess.h"
#include "samples.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One of the bench's own timing programs (zem-bench-portmenu, -linefind, -linewindow), started
// headless with the number of runs in ZEM_BENCH_RUNS: it prints a line for each figure of each
// run, then "done".
class TimerProgram
{
public:
    // A line of the program's; false refuses it.
    using Take = std::function<bool(const std::string &line)>;

    TimerProgram(std::string program, int runs, std::vector<std::string> environment = {});

    bool start(std::string &error);
    // Hands each line to take until "done". False, with the reason, when the program stopped
    // before it reported every one of what it times, or take refused a line.
    bool readUntilDone(std::chrono::milliseconds limit, const std::string &timed, const Take &take,
                       std::string &error);
    // Lines of the form "NAME VALUE", each value into the figure of its name.
    bool readFigures(std::chrono::milliseconds limit, const std::string &timed,
                     const std::map<std::string, Samples *> &figures, std::string &error);
    void stop() { child_.stop(); }

private:
    std::string program_;
    std::vector<std::string> environment_;
    ChildProcess child_;
};
