/*
 * Has a separate timer program time the finds, sorts the lines it prints into three sets of
 * samples by name, and holds each set to one limit. measure() must run before report(), which only
 * reads the samples.
 */
#include "linefindbench.h"

#include "reporttable.h"
#include "timerprogram.h"

#include <chrono>

namespace {

// Far longer than a find ever takes; a program that takes this long is broken. Filling the
// history and the filter first take a few seconds.
constexpr std::chrono::milliseconds kReportLimit{60000};
constexpr double kFindTargetMs = 100.0;
constexpr int kMsDecimals = 2;

} // namespace

LineFindBench::LineFindBench(int runs, std::string program)
    : runs_(runs), program_(std::move(program))
{}

bool LineFindBench::measure()
{
    TimerProgram timer(program_, runs_);
    // The figures are read only if the start succeeded; either step leaves its reason in error_.
    if (!timer.start(error_) ||
        !timer.readFigures(kReportLimit, "find",
                           {{"hit", &hitMs_}, {"miss", &missMs_}, {"filtered", &filteredMs_}},
                           error_))
        return false;
    timer.stop();
    // With runs_ at 0 only the warm-up takes place and no figure is printed; the empty set makes
    // that a failure.
    return !hitMs_.empty();
}

void LineFindBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("The Line window's find over 100,000 rows, headless (offscreen)");
    // The target applies to every run, so one slow find misses it even when the median is low.
    table.add("find from the top to a hit in the last row (hex bytes)", "ms", hitMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.add("find text that no row has (bytes and event words)", "ms", missMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.add("find to the last row among the rows a filter shows", "ms", filteredMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.note("each find goes through every row shown once, counting the hits as it goes");
}
