#include "linefindbench.h"

#include "childprocess.h"
#include "reporttable.h"

#include <chrono>
#include <map>
#include <optional>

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
    ChildProcess child;
    if (!child.start(program_,
                     {"QT_QPA_PLATFORM=offscreen", "ZEM_BENCH_RUNS=" + std::to_string(runs_)},
                     error_))
        return false;
    const std::map<std::string, Samples *> figures = {
        {"hit", &hitMs_}, {"miss", &missMs_}, {"filtered", &filteredMs_}};
    for (;;) {
        const std::optional<std::string> line = child.readLine(kReportLimit);
        if (!line) {
            error_ = program_ + " stopped before it reported every find";
            return false;
        }
        if (*line == "done")
            break;
        const std::size_t space = line->find(' ');
        const auto figure = figures.find(line->substr(0, space));
        if (space == std::string::npos || figure == figures.end()) {
            error_ = program_ + " reported '" + *line + "'";
            return false;
        }
        figure->second->add(std::stod(line->substr(space + 1)));
    }
    child.stop();
    return !hitMs_.empty();
}

void LineFindBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("The Line window's find over 100,000 rows, headless (offscreen)");
    table.add("find from the top to a hit in the last row (hex bytes)", "ms", hitMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.add("find text that no row has (bytes and event words)", "ms", missMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.add("find to the last row among the rows a filter shows", "ms", filteredMs_,
              T::allAtMost(kFindTargetMs, "< 100"), kMsDecimals);
    table.note("each find goes through every row shown once, counting the hits as it goes");
}
