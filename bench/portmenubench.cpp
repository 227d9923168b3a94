/*
 * Starts a separate program that times port menus and prints its figures, then sorts those figures
 * into samples by name. measure() hands the program its run count through the environment and
 * reads line by line until "done". A failed start, an early end or a line it does not know stops
 * it, with the reason in error_. report() only turns the samples into table rows, so it has
 * nothing to show until measure() has run.
 */
#include "portmenubench.h"

#include "childprocess.h"
#include "reporttable.h"

#include <chrono>
#include <map>
#include <optional>

namespace {

// Far longer than building a menu ever takes; a program that takes this long is broken.
constexpr std::chrono::milliseconds kReportLimit{10000};
constexpr double kMenuTargetMs = 50.0;
constexpr int kMsDecimals = 2;

} // namespace

PortMenuBench::PortMenuBench(int runs, std::string program)
    : runs_(runs), program_(std::move(program))
{}

bool PortMenuBench::measure()
{
    ChildProcess child;
    if (!child.start(program_,
                     {"QT_QPA_PLATFORM=offscreen", "ZEM_BENCH_RUNS=" + std::to_string(runs_)},
                     error_))
        return false;
    // The first word of a line picks the samples its number goes to: "menu 3.2500" adds 3.25 to
    // menuMs_.
    const std::map<std::string, Samples *> figures = {
        {"cold", &coldMs_}, {"menu", &menuMs_}, {"system", &systemMs_}, {"present", &presentMs_}};
    for (;;) {
        const std::optional<std::string> line = child.readLine(kReportLimit);
        if (!line) {
            error_ = program_ + " stopped before it reported every menu";
            return false;
        }
        if (*line == "done")
            break;
        const std::size_t space = line->find(' ');
        // Without a space, substr takes the whole line, so a bare "menu" would be found in the
        // map; the npos test below is what rejects it.
        const auto figure = figures.find(line->substr(0, space));
        if (space == std::string::npos || figure == figures.end()) {
            error_ = program_ + " reported '" + *line + "'";
            return false;
        }
        figure->second->add(std::stod(line->substr(space + 1)));
    }
    child.stop();
    // A program that says "done" without one "menu" figure counts as failed, whatever else it
    // printed.
    return !menuMs_.empty();
}

void PortMenuBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Choosing the device behind a port, headless (offscreen)");
    table.add("port menu listed with ten ports (right-click to menu shown)", "ms", menuMs_,
              T::medianBelow(kMenuTargetMs, "< 50"), kMsDecimals);
    table.add("the same, first menu after start-up", "ms", coldMs_,
              T::allAtMost(kMenuTargetMs, "< 50"), kMsDecimals);
    table.add("QSerialPortInfo::availablePorts() on this machine", "ms", systemMs_, T::reference(),
              kMsDecimals);
    table.add("the same with the /dev/serial/by-id names", "ms", presentMs_, T::reference(),
              kMsDecimals);
    table.note("the ports are listed only when a menu opens; nothing watches them while idle");
}
