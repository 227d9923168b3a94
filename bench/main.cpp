// zem-bench: how close the program comes to the line's own limit and what it costs the machine.
// Prints the machine, then one table of figures, each the median of repeated runs with its min
// and max. Run it through ./dev bench, which builds it in Release first.

#include "checkbench.h"
#include "floodbench.h"
#include "imagebench.h"
#include "linefindbench.h"
#include "linewindowbench.h"
#include "machine.h"
#include "operationbench.h"
#include "portmenubench.h"
#include "reporttable.h"
#include "simlongrunbench.h"
#include "startupbench.h"
#include "tailbench.h"
#include "xcbstartupbench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <iostream>

namespace {

constexpr int kDefaultRuns = 15;
constexpr int kDefaultIdleRuns = 3;
constexpr int kDefaultIdleSeconds = 3;
// A million commands take seconds each time: a few runs are enough for a figure that is about
// growth, not spread.
constexpr int kLongRuns = 3;
// Saving or loading 8 KB at 9600 baud is over a minute each, for the program and again for the
// plain client: one run each unless more are asked for, and none with 0.
constexpr int kDefaultImageRuns = 1;
// A reader check and the plain client's run of it take about 2 s without a scratch area and 6 s
// with one: this many, after a warm-up, keep the section under a minute.
constexpr int kDefaultCheckRuns = 5;
// The general serial terminal the start-up on an X server is set beside.
const char *const kCuteCom = "/usr/bin/cutecom";
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int positive(const QCommandLineParser &parser, const QCommandLineOption &option, bool &ok)
{
    bool parsed = false;
    const int value = parser.value(option).toInt(&parsed);
    ok = ok && parsed && value > 0;
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Benchmarks of zem-cardtest."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Measured runs per figure."),
                                        QStringLiteral("N"), QString::number(kDefaultRuns));
    const QCommandLineOption idleRunsOption(
        QStringLiteral("idle-runs"), QStringLiteral("Starts of the program for the idle figures."),
        QStringLiteral("N"), QString::number(kDefaultIdleRuns));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("Length of each idle count."),
                                        QStringLiteral("S"), QString::number(kDefaultIdleSeconds));
    const QCommandLineOption imageRunsOption(
        QStringLiteral("image-runs"),
        QStringLiteral("Runs of the 8 KB image figures, each over two minutes (0: none)."),
        QStringLiteral("N"), QString::number(kDefaultImageRuns));
    const QCommandLineOption checkRunsOption(
        QStringLiteral("check-runs"),
        QStringLiteral("Runs of the reader check figures, each about 8 s (0: none)."),
        QStringLiteral("N"), QString::number(kDefaultCheckRuns));
    const QCommandLineOption tailRunsOption(
        QStringLiteral("tail-runs"),
        QStringLiteral("Runs of the figures of the wait for the rest of a reply, each about 1 s "
                       "(default: as many as --runs; 0: none)."),
        QStringLiteral("N"));
    const QCommandLineOption lineOnlyOption(
        QStringLiteral("line-only"),
        QStringLiteral("Measure only the line efficiency at 9600 baud (section 1)."));
    const QCommandLineOption startupOnlyOption(
        QStringLiteral("startup-only"),
        QStringLiteral("Measure only the start-up: headless, and on an X server beside CuteCom "
                       "(section 5 without its idle rows)."));
    const QCommandLineOption lineWindowOnlyOption(
        QStringLiteral("line-window-only"),
        QStringLiteral("Measure only the operations with the line window open and closed "
                       "(section 12)."));
    const QCommandLineOption wholeImageOnlyOption(
        QStringLiteral("whole-image-only"),
        QStringLiteral("Measure only a whole 8 KB image saved in one run, --image-runs times "
                       "(about 70 s each)."));
    parser.addOptions({runsOption, idleRunsOption, idleOption, imageRunsOption, checkRunsOption,
                       tailRunsOption, lineOnlyOption, startupOnlyOption, lineWindowOnlyOption,
                       wholeImageOnlyOption});
    parser.process(app);
    bool ok = true;
    const int runs = positive(parser, runsOption, ok);
    const int idleRuns = positive(parser, idleRunsOption, ok);
    const int idleSeconds = positive(parser, idleOption, ok);
    if (!ok) {
        std::cerr
            << "zem-bench: --runs, --idle-runs and --idle-seconds take a whole number above 0\n";
        return kUsageError;
    }
    bool imageRunsOk = false;
    const int imageRuns = parser.value(imageRunsOption).toInt(&imageRunsOk);
    if (!imageRunsOk || imageRuns < 0) {
        std::cerr << "zem-bench: --image-runs takes a whole number, 0 or more\n";
        return kUsageError;
    }
    bool checkRunsOk = false;
    const int checkRuns = parser.value(checkRunsOption).toInt(&checkRunsOk);
    if (!checkRunsOk || checkRuns < 0) {
        std::cerr << "zem-bench: --check-runs takes a whole number, 0 or more\n";
        return kUsageError;
    }

    bool tailRunsOk = true;
    const int tailRuns =
        parser.isSet(tailRunsOption) ? parser.value(tailRunsOption).toInt(&tailRunsOk) : runs;
    if (!tailRunsOk || tailRuns < 0) {
        std::cerr << "zem-bench: --tail-runs takes a whole number, 0 or more\n";
        return kUsageError;
    }

    const bool lineOnly = parser.isSet(lineOnlyOption);
    std::cout << Machine::describe() << "runs:    " << runs
              << " measured runs per figure after one warm-up run";
    if (lineOnly)
        std::cout << "; line efficiency only";
    else
        std::cout << "; idle: " << idleRuns << " x " << idleSeconds << " s";
    std::cout << "\n\n" << std::flush;

    const double stolenAtStart = Machine::stolenMs();
    if (parser.isSet(startupOnlyOption)) {
        StartupBench startup(runs, idleRuns, std::chrono::seconds(idleSeconds),
                             {ZEM_BENCH_WINDOW_PATH, ZEM_CARDTEST_PATH});
        startup.setStartupOnly(true);
        XcbStartupBench xcbStartup(runs, {ZEM_CARDTEST_PATH, kCuteCom});
        std::cerr << "zem-bench: measuring start-up, headless and on an X server...\n";
        if (!startup.measure() || !xcbStartup.measure()) {
            std::cerr << "zem-bench: "
                      << (startup.error().empty() ? xcbStartup.error() : startup.error()) << "\n";
            return kFailure;
        }
        ReportTable table;
        startup.report(table);
        xcbStartup.report(table);
        table.print(std::cout);
        std::cout << "\nload at the end: " << Machine::loadAverage()
                  << "; time the hypervisor took from the processors during the run: "
                  << static_cast<long long>(Machine::stolenMs() - stolenAtStart) << " ms\n";
        return 0;
    }
    if (parser.isSet(wholeImageOnlyOption)) {
        std::cerr << "zem-bench: measuring a whole 8 KB image saved in one run (minutes)...\n";
        ImageBench images(std::max(imageRuns, 1));
        std::string error;
        if (!images.start(error) || !images.measureWholeSave()) {
            std::cerr << "zem-bench: " << (error.empty() ? images.error() : error) << "\n";
            return kFailure;
        }
        ReportTable table;
        images.reportWholeSave(table);
        table.print(std::cout);
        std::cout << "\nload at the end: " << Machine::loadAverage() << "\n";
        return 0;
    }
    if (parser.isSet(lineWindowOnlyOption)) {
        std::cerr << "zem-bench: measuring the operations with the line window open...\n";
        LineWindowBench lineWindow(runs, ZEM_BENCH_LINEWINDOW_PATH);
        if (!lineWindow.measure()) {
            std::cerr << "zem-bench: " << lineWindow.error() << "\n";
            return kFailure;
        }
        ReportTable table;
        lineWindow.report(table);
        table.print(std::cout);
        std::cout << "\nload at the end: " << Machine::loadAverage()
                  << "; time the hypervisor took from the processors during the run: "
                  << static_cast<long long>(Machine::stolenMs() - stolenAtStart) << " ms\n";
        return 0;
    }
    OperationBench operations(runs);
    operations.setLineOnly(lineOnly);
    std::string error;
    if (!operations.start(error)) {
        std::cerr << "zem-bench: cannot start the reader emulator: " << error << "\n";
        return kFailure;
    }
    std::cerr << "zem-bench: measuring the operations...\n";
    if (!operations.measure()) {
        std::cerr << "zem-bench: " << operations.error() << "\n";
        return kFailure;
    }
    if (lineOnly) {
        ReportTable table;
        operations.report(table);
        table.print(std::cout);
        std::cout << "\nload at the end: " << Machine::loadAverage()
                  << "; time the hypervisor took from the processors during the run: "
                  << static_cast<long long>(Machine::stolenMs() - stolenAtStart) << " ms\n";
        return 0;
    }

    std::cerr << "zem-bench: measuring a flood while a message box is up...\n";
    FloodBench flood(runs);
    if (!flood.measure()) {
        std::cerr << "zem-bench: " << flood.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring start-up and idle...\n";
    StartupBench startup(runs, idleRuns, std::chrono::seconds(idleSeconds),
                         {ZEM_BENCH_WINDOW_PATH, ZEM_CARDTEST_PATH});
    if (!startup.measure()) {
        std::cerr << "zem-bench: " << startup.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring start-up on an X server, beside CuteCom...\n";
    XcbStartupBench xcbStartup(runs, {ZEM_CARDTEST_PATH, kCuteCom});
    if (!xcbStartup.measure()) {
        std::cerr << "zem-bench: " << xcbStartup.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring the port menu...\n";
    PortMenuBench portMenu(runs, ZEM_BENCH_PORTMENU_PATH);
    if (!portMenu.measure()) {
        std::cerr << "zem-bench: " << portMenu.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring the emulator over a long run...\n";
    SimLongRunBench longRun(kLongRuns, ZEM_READER_SIM_PATH);
    if (!longRun.measure()) {
        std::cerr << "zem-bench: " << longRun.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring the operations with the line window open...\n";
    LineWindowBench lineWindow(runs, ZEM_BENCH_LINEWINDOW_PATH);
    if (!lineWindow.measure()) {
        std::cerr << "zem-bench: " << lineWindow.error() << "\n";
        return kFailure;
    }

    std::cerr << "zem-bench: measuring the line window's find...\n";
    LineFindBench lineFind(runs, ZEM_BENCH_LINEFIND_PATH);
    if (!lineFind.measure()) {
        std::cerr << "zem-bench: " << lineFind.error() << "\n";
        return kFailure;
    }

    CheckBench check(checkRuns);
    if (checkRuns > 0) {
        std::cerr << "zem-bench: measuring the reader check at 9600 baud...\n";
        if (!check.start(error) || !check.measure()) {
            std::cerr << "zem-bench: " << (error.empty() ? check.error() : error) << "\n";
            return kFailure;
        }
    }

    TailBench tail(tailRuns);
    if (tailRuns > 0) {
        std::cerr << "zem-bench: measuring the wait for the rest of a reply at 9600 baud...\n";
        if (!tail.start(error) || !tail.measure()) {
            std::cerr << "zem-bench: " << (error.empty() ? tail.error() : error) << "\n";
            return kFailure;
        }
    }

    ImageBench images(imageRuns);
    if (imageRuns > 0) {
        std::cerr << "zem-bench: measuring 8 KB card images at 9600 baud (minutes)...\n";
        if (!images.start(error) || !images.measure()) {
            std::cerr << "zem-bench: " << (error.empty() ? images.error() : error) << "\n";
            return kFailure;
        }
    }

    ReportTable table;
    operations.report(table);
    startup.report(table);
    xcbStartup.report(table);
    flood.report(table);
    longRun.report(table);
    portMenu.report(table);
    if (imageRuns > 0)
        images.report(table);
    else
        // Left out, it keeps its number, so that the sections after it keep theirs.
        table.section("Card images at 9600 baud: left out (--image-runs 0)");
    if (checkRuns > 0)
        check.report(table);
    else
        table.section("Reader check at 9600 baud: left out (--check-runs 0)");
    if (tailRuns > 0)
        tail.report(table);
    else
        table.section("The wait for the rest of a reply at 9600 baud: left out (--tail-runs 0)");
    lineWindow.report(table);
    lineFind.report(table);
    table.print(std::cout);
    std::cout << "\nload at the end: " << Machine::loadAverage()
              << "; time the hypervisor took from the processors during the run: "
              << static_cast<long long>(Machine::stolenMs() - stolenAtStart) << " ms\n";
    const int missed = table.missed();
    std::cout << "\n"
              << (missed == 0 ? std::string("every target met")
                              : std::to_string(missed) + " target(s) missed")
              << "\n";
    return 0;
}
