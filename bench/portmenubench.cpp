/*
 * Has a separate timer program do the measuring and turns the figures it prints into four rows.
 * measure() fills the sample sets that report() reads, so it comes first; what goes wrong on the
 * way is left in error_.
 */
#include "portmenubench.h"

#include "reporttable.h"
#include "timerprogram.h"

#include <chrono>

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
    TimerProgram timer(program_, runs_);
    // The names in quotes are the words the timer prints before each figure, so they have to
    // change together with it.
    if (!timer.start(error_) || !timer.readFigures(kReportLimit, "menu",
                                                   {{"cold", &coldMs_},
                                                    {"menu", &menuMs_},
                                                    {"system", &systemMs_},
                                                    {"present", &presentMs_}},
                                                   error_))
        return false;
    timer.stop();
    // A run that was read without trouble can still lack menu figures: with zero runs the timer
    // prints a cold one alone, and that counts as failed.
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
