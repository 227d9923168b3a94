/*
 * Times two programs from spawn to first drawn frame on a private X server and reports the ratio
 * of the two times. measure() brings up the server, then connects the watch to its display, then
 * starts the programs one at a time, so only one of them is being timed at any moment. A missing
 * prerequisite ends it with skipped_ set and true returned, a failed start or a missing frame with
 * error_ set and false. report() reads what measure() left, either the reason for skipping or the
 * three sample sets.
 */
#include "xcbstartupbench.h"

#include "childprocess.h"
#include "firstframewatch.h"
#include "reporttable.h"
#include "xvfbserver.h"

#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <unistd.h>

namespace {

// Far longer than any start-up here; a program that takes this long is broken, not slow.
constexpr std::chrono::milliseconds kFrameLimit{15000};
constexpr double kRatioTarget = 0.5;
constexpr int kMsDecimals = 1;
constexpr int kRatioDecimals = 3;

} // namespace

XcbStartupBench::XcbStartupBench(int runs, Programs programs)
    : runs_(runs), programs_(std::move(programs))
{}

bool XcbStartupBench::measure()
{
    if (::access(programs_.cutecom.c_str(), X_OK) != 0) {
        skipped_ = programs_.cutecom + " is not installed (Debian package cutecom; ./dev bench "
                                       "installs it)";
        return true;
    }
    XvfbServer server;
    std::string why;
    if (!server.start(why)) {
        skipped_ = why;
        return true;
    }
    // Declared after the server, so it is destroyed first, while the display it connected to is
    // still served.
    FirstFrameWatch watch;
    if (!watch.connect(server.display(), why)) {
        skipped_ = why;
        return true;
    }
    // Both start as on a first run: settings folders of their own, empty.
    QTemporaryDir config;
    const std::vector<std::string> environment = {"DISPLAY=" + server.display(),
                                                  "QT_QPA_PLATFORM=xcb",
                                                  "XDG_CONFIG_HOME=" + config.path().toStdString()};

    // Spawns one program, waits for its frame and stops it again. The child is stopped before the
    // result is looked at, so a program that drew nothing doesn't run on into the next measurement
    // either.
    const auto firstFrameMs = [&](const std::string &program) -> std::optional<double> {
        ChildProcess child;
        if (!child.start(program, environment, error_))
            return std::nullopt;
        const std::optional<FirstFrameWatch::Clock::time_point> drawn =
            watch.nextFirstFrame(kFrameLimit);
        const auto started = child.startedAt();
        child.stop();
        if (!drawn) {
            error_ = program + " drew no window on " + server.display();
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(*drawn - started).count();
    };
    // One round more than runs_: with runs_ at 3, i goes from 0 to 3 and rounds 1 to 3 are kept.
    for (int i = 0; i <= runs_; ++i) {
        // In turns, each first every other time, so that both see the machine alike.
        const bool cardtestFirst = i % 2 == 0;
        std::optional<double> cardtest;
        std::optional<double> cutecom;
        if (cardtestFirst)
            cardtest = firstFrameMs(programs_.cardtest);
        cutecom = firstFrameMs(programs_.cutecom);
        if (!cardtestFirst)
            cardtest = firstFrameMs(programs_.cardtest);
        // A round counts only as a pair; when either program failed, neither time is added.
        if (!cardtest || !cutecom)
            return false;
        if (i == 0)
            continue; // warm-up: the first start also fills the system's file cache
        cardtestMs_.add(*cardtest);
        cutecomMs_.add(*cutecom);
        // Divided within the round, so both times come from neighbouring starts: 400 ms against
        // 1000 ms gives 0.4, which is under kRatioTarget. The median reported is that of these
        // ratios, not the ratio of the two medians.
        ratio_.add(*cardtest / *cutecom);
    }
    return true;
}

void XcbStartupBench::report(ReportTable &table) const
{
    using T = ReportTable;
    if (!skipped_.empty()) {
        table.note("on an X server: left out, " + skipped_);
        return;
    }
    table.add("on Xvfb (xcb), to the first frame: zem-cardtest / CuteCom", "x", ratio_,
              T::medianBelow(kRatioTarget, "< 0.5"), kRatioDecimals);
    table.add("    zem-cardtest: process start to its first frame", "ms", cardtestMs_,
              T::reference(), kMsDecimals);
    table.add("    CuteCom, in turns with it: process start to its first frame", "ms", cutecomMs_,
              T::reference(), kMsDecimals);
}
