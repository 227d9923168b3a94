/*
 * Has a separate timer program run each operation with the window open and closed, and matches the
 * two timings as its lines arrive. measure() hands the reader a callback that drops the warm-up,
 * waits until both states of an operation are in, and adds the pair's ratio and extra CPU to that
 * operation's figure. report() then judges the medians, so it needs a finished measure().
 */
#include "linewindowbench.h"

#include "reporttable.h"
#include "timerprogram.h"

#include <chrono>
#include <map>
#include <sstream>

namespace {

// A dump at 300 baud takes about nine seconds; a run far longer than this is broken.
constexpr std::chrono::milliseconds kReportLimit{30000};
constexpr double kRatioTarget = 1.02;
constexpr double kCpuShareTarget = 1.0;
constexpr double kPercent = 100.0;
constexpr int kPercentDecimals = 2;
// A 300-baud dump takes nine seconds: a few pairs after the warm-up keep the section near a
// minute and a half.
constexpr int kSlowRuns = 3;
// The first round of each operation (both states) is the warm-up.
constexpr int kWarmUpLines = 2;
constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 2;

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

} // namespace

LineWindowBench::LineWindowBench(int runs, std::string program)
    : runs_(runs), program_(std::move(program))
{}

bool LineWindowBench::measure()
{
    // The slow dump gets its own, smaller count through the environment, since runs_ applies to
    // the quick operations.
    TimerProgram timer(program_, runs_, {"ZEM_BENCH_SLOW_RUNS=" + std::to_string(kSlowRuns)});
    // The keys are the words the program prints; the pointers let the callback add straight to the
    // members.
    const std::map<std::string, Figure *> figures = {
        {"identify", &identify_}, {"dump", &dump_}, {"dump300", &slowDump_}};
    // The latest timing of each operation in each state; a pair is complete once both came.
    std::map<std::string, std::map<std::string, Timing>> pending;
    std::map<std::string, int> lines;
    // Takes one line such as "dump open 510 12.1": operation, state, wall ms, CPU ms. Returning
    // false refuses the line.
    const auto take = [&](const std::string &line) {
        std::istringstream words(line);
        std::string what;
        std::string state;
        Timing timing;
        words >> what >> state >> timing.wallMs >> timing.cpuMs;
        const auto figure = figures.find(what);
        // A missing word or a bad number leaves the stream failed, and an unknown operation or
        // state is refused too.
        if (!words || figure == figures.end() || (state != "open" && state != "closed"))
            return false;
        // Counted for each operation on its own, so each loses its first open and closed lines.
        if (++lines[what] <= kWarmUpLines)
            return true;
        pending[what][state] = timing;
        // Either state may come first; nothing is added until the other is there.
        if (pending[what].size() < 2)
            return true;
        const Timing open = pending[what]["open"];
        const Timing closed = pending[what]["closed"];
        // Emptied for the next pair, or its first line would be matched with this pair's timing.
        pending[what].clear();
        figure->second->openMs.add(open.wallMs);
        figure->second->closedMs.add(closed.wallMs);
        // Open 510 ms and closed 500 ms give 1.02. With 12.1 and 7 ms of CPU the extra is 5.1 ms,
        // which is 1% of the open run's 510 ms.
        figure->second->ratio.add(open.wallMs / closed.wallMs);
        figure->second->extraCpuMs.add(open.cpuMs - closed.cpuMs);
        figure->second->extraCpuShare.add((open.cpuMs - closed.cpuMs) / open.wallMs * kPercent);
        return true;
    };
    if (!timer.start(error_) || !timer.readUntilDone(kReportLimit, "operation", take, error_))
        return false;
    timer.stop();
    // Every operation needs at least one whole pair after its warm-up.
    return !identify_.ratio.empty() && !dump_.ratio.empty() && !slowDump_.ratio.empty();
}

void LineWindowBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("The \"Line\" window open: the window's operations, open / closed, same run");
    const auto add = [&](const std::string &what, const Figure &figure) {
        table.add(what + ": open / closed", "x", figure.ratio,
                  T::medianAtMost(kRatioTarget, "<= 1.02"), kRatioDecimals);
        table.add("    wall time, window open", "ms", figure.openMs, T::reference(), kMsDecimals);
        table.add("    wall time, window closed", "ms", figure.closedMs, T::reference(),
                  kMsDecimals);
        table.add("    CPU of the program's thread, open - closed", "ms", figure.extraCpuMs,
                  T::reference(), kMsDecimals);
    };
    add("identification at 9600 baud", identify_);
    add("dump at 9600 baud, with its 250 ms of quiet", dump_);
    add("dump at 300 baud, its row shown while it comes", slowDump_);
    // The share is reported for the slow dump alone, where the open window has a row to update for
    // seconds.
    table.add("    live rows: CPU open - closed, of the dump's time", "%", slowDump_.extraCpuShare,
              T::medianAtMost(kCpuShareTarget, "<= 1%"), kPercentDecimals);
}
