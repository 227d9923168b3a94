// zem-bench: how close the program comes to the line's own limit and what it costs the machine.
// Prints the machine, then one table of figures, each the median of repeated runs with its min
// and max. Run it through ./dev bench, which builds it in Release first.

#include "burninbench.h"
#include "checkbench.h"
#include "floodbench.h"
#include "imagebench.h"
#include "linefindbench.h"
#include "linewindowbench.h"
#include "machine.h"
#include "operationbench.h"
#include "portmenubench.h"
#include "replyplotbench.h"
#include "reporttable.h"
#include "simlongrunbench.h"
#include "startupbench.h"
#include "tailbench.h"
#include "xcbstartupbench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <iostream>
#include <optional>
#include <tuple>
#include <vector>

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
// A hundred rounds of the check on the paced line take over four minutes, and the plain
// client's run of them as long again: one run unless more are asked for.
constexpr int kDefaultBurnInRuns = 1;
// At full speed a round still takes 1.5 s, nearly all of it the line's quiet after each dump and
// each memory's reads. The program's memory settles in steps over the first 250 rounds or so,
// and the figure is taken after them: these take twelve and a half minutes. The 10,000 the
// memory's target is about take four hours, and are there to be asked for.
constexpr int kDefaultBurnInRounds = 500;
// The general serial terminal the start-up on an X server is set beside.
const char *const kCuteCom = "/usr/bin/cutecom";
// Returned when a bench cannot start or does not finish. A count option out of range gives the
// other code, and a missed target gives neither.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// What the command line asked for.
struct Settings
{
    int runs = 0;
    int idleRuns = 0;
    int idleSeconds = 0;
    int imageRuns = 0;
    int checkRuns = 0;
    int tailRuns = 0;
    int burnInRuns = 0;
    int burnInRounds = 0;
    bool lineOnly = false;
    bool startupOnly = false;
    bool lineWindowOnly = false;
    bool wholeImageOnly = false;
    bool burnInOnly = false;
};

// The command line's options, with their help texts and defaults.
struct Options
{
    QCommandLineOption runs{QStringLiteral("runs"), QStringLiteral("Measured runs per figure."),
                            QStringLiteral("N"), QString::number(kDefaultRuns)};
    QCommandLineOption idleRuns{QStringLiteral("idle-runs"),
                                QStringLiteral("Starts of the program for the idle figures."),
                                QStringLiteral("N"), QString::number(kDefaultIdleRuns)};
    QCommandLineOption idleSeconds{QStringLiteral("idle-seconds"),
                                   QStringLiteral("Length of each idle count."),
                                   QStringLiteral("S"), QString::number(kDefaultIdleSeconds)};
    QCommandLineOption imageRuns{
        QStringLiteral("image-runs"),
        QStringLiteral("Runs of the 8 KB image figures, each over two minutes (0: none)."),
        QStringLiteral("N"), QString::number(kDefaultImageRuns)};
    QCommandLineOption checkRuns{
        QStringLiteral("check-runs"),
        QStringLiteral("Runs of the reader check figures, each about 8 s (0: none)."),
        QStringLiteral("N"), QString::number(kDefaultCheckRuns)};
    QCommandLineOption tailRuns{
        QStringLiteral("tail-runs"),
        QStringLiteral("Runs of the figures of the wait for the rest of a reply, each about 1 s "
                       "(default: as many as --runs; 0: none)."),
        QStringLiteral("N")};
    QCommandLineOption burnInRuns{
        QStringLiteral("burn-in-runs"),
        QStringLiteral("Runs of 100 rounds of the reader check on the paced line, each about 9 "
                       "minutes with the plain client's (0: none)."),
        QStringLiteral("N"), QString::number(kDefaultBurnInRuns)};
    QCommandLineOption burnInRounds{
        QStringLiteral("burn-in-rounds"),
        QStringLiteral("Rounds of the reader check at full speed for the memory figures, each "
                       "about 1.5 s (0: none; 10000: about four hours)."),
        QStringLiteral("N"), QString::number(kDefaultBurnInRounds)};
    QCommandLineOption lineOnly{
        QStringLiteral("line-only"),
        QStringLiteral("Measure only the line efficiency at 9600 baud (section 1).")};
    QCommandLineOption startupOnly{
        QStringLiteral("startup-only"),
        QStringLiteral("Measure only the start-up: headless, and on an X server beside CuteCom "
                       "(section 5 without its idle rows).")};
    QCommandLineOption lineWindowOnly{
        QStringLiteral("line-window-only"),
        QStringLiteral("Measure only the operations with the line window open and closed "
                       "(section 12).")};
    QCommandLineOption wholeImageOnly{
        QStringLiteral("whole-image-only"),
        QStringLiteral("Measure only a whole 8 KB image saved in one run, --image-runs times "
                       "(about 70 s each).")};
    QCommandLineOption burnInOnly{
        QStringLiteral("burn-in-only"),
        QStringLiteral("Measure only the burn-in and its picture (sections 14 to 16).")};
};

// Clears ok on bad input and does not set it back to true, so several options can be read in a row
// and tested once. "0", "-3" and "abc" all clear it. The returned number is of use only while ok
// still holds.
int positive(const QCommandLineParser &parser, const QCommandLineOption &option, bool &ok)
{
    bool parsed = false;
    const int value = parser.value(option).toInt(&parsed);
    ok = ok && parsed && value > 0;
    return value;
}

// A count that may be 0, or unset when the option has no default and is not given; nothing,
// having said so, when it is not a count.
std::optional<int> count(const QCommandLineParser &parser, const QCommandLineOption &option,
                         int unset)
{
    if (!parser.isSet(option) && option.defaultValues().isEmpty())
        return unset;
    bool parsed = false;
    const int value = parser.value(option).toInt(&parsed);
    if (!parsed || value < 0) {
        std::cerr << "zem-bench: --" << option.names().constFirst().toStdString()
                  << " takes a whole number, 0 or more\n";
        return std::nullopt;
    }
    return value;
}

// The settings the command line asks for; nothing, having said why, when it asks for none.
std::optional<Settings> parse(QCoreApplication &app)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Benchmarks of zem-cardtest."));
    parser.addHelpOption();
    parser.addOptions({options.runs, options.idleRuns, options.idleSeconds, options.imageRuns,
                       options.checkRuns, options.tailRuns, options.burnInRuns,
                       options.burnInRounds, options.lineOnly, options.startupOnly,
                       options.lineWindowOnly, options.wholeImageOnly, options.burnInOnly});
    parser.process(app);
    Settings settings;
    bool ok = true;
    settings.runs = positive(parser, options.runs, ok);
    settings.idleRuns = positive(parser, options.idleRuns, ok);
    settings.idleSeconds = positive(parser, options.idleSeconds, ok);
    if (!ok) {
        std::cerr
            << "zem-bench: --runs, --idle-runs and --idle-seconds take a whole number above 0\n";
        return std::nullopt;
    }
    for (const auto &[option, value, unset] :
         {std::tuple(&options.imageRuns, &settings.imageRuns, 0),
          std::tuple(&options.checkRuns, &settings.checkRuns, 0),
          std::tuple(&options.tailRuns, &settings.tailRuns, settings.runs),
          std::tuple(&options.burnInRuns, &settings.burnInRuns, 0),
          std::tuple(&options.burnInRounds, &settings.burnInRounds, 0)}) {
        const std::optional<int> given = count(parser, *option, unset);
        if (!given)
            return std::nullopt;
        *value = *given;
    }
    settings.lineOnly = parser.isSet(options.lineOnly);
    settings.startupOnly = parser.isSet(options.startupOnly);
    settings.lineWindowOnly = parser.isSet(options.lineWindowOnly);
    settings.wholeImageOnly = parser.isSet(options.wholeImageOnly);
    settings.burnInOnly = parser.isSet(options.burnInOnly);
    return settings;
}

// A bench its option left out keeps its section, so that the sections after it keep theirs.
class LeftOut : public Bench
{
public:
    explicit LeftOut(std::string title) : title_(std::move(title)) {}

    bool measure() override { return true; }
    void report(ReportTable &table) const override { table.section(title_); }

private:
    std::string title_;
};

// A bench as main runs it: what it says as it begins (nothing, where a step before said it).
struct Step
{
    Bench &bench;
    const char *measuring;
};

// Each bench in turn; false, having said why, at the first that fails.
bool measureAll(const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        if (step.measuring)
            std::cerr << "zem-bench: " << step.measuring << "\n";
        if (!step.bench.measure()) {
            std::cerr << "zem-bench: " << step.bench.error() << "\n";
            return false;
        }
    }
    return true;
}

// What the table's end says besides the load.
enum class Ending { LoadOnly, WithStolenTime, WithTargets };

// The benches' figures in one table, in this order.
int printTable(const std::vector<const Bench *> &benches, double stolenAtStart, Ending ending)
{
    ReportTable table;
    for (const Bench *bench : benches)
        bench->report(table);
    table.print(std::cout);
    std::cout << "\nload at the end: " << Machine::loadAverage();
    if (ending == Ending::LoadOnly) {
        std::cout << "\n";
        return 0;
    }
    std::cout << "; time the hypervisor took from the processors during the run: "
              << static_cast<long long>(Machine::stolenMs() - stolenAtStart) << " ms\n";
    if (ending == Ending::WithTargets) {
        const int missed = table.missed();
        std::cout << "\n"
                  << (missed == 0 ? std::string("every target met")
                                  : std::to_string(missed) + " target(s) missed")
                  << "\n";
    }
    return 0;
}

StartupBench startupBench(const Settings &settings)
{
    return StartupBench(settings.runs, settings.idleRuns,
                        std::chrono::seconds(settings.idleSeconds),
                        {ZEM_BENCH_WINDOW_PATH, ZEM_CARDTEST_PATH});
}

// One section or two alone, as an --...-only option asks; nothing when none was asked for.
std::optional<int> runOnly(const Settings &settings, double stolenAtStart)
{
    if (settings.startupOnly) {
        StartupBench startup = startupBench(settings);
        startup.setStartupOnly(true);
        XcbStartupBench xcbStartup(settings.runs, {ZEM_CARDTEST_PATH, kCuteCom});
        if (!measureAll({{startup, "measuring start-up, headless and on an X server..."},
                         {xcbStartup, nullptr}}))
            return kFailure;
        return printTable({&startup, &xcbStartup}, stolenAtStart, Ending::WithStolenTime);
    }
    if (settings.wholeImageOnly) {
        ImageBench images(std::max(settings.imageRuns, 1));
        images.setWholeSaveOnly(true);
        if (!measureAll({{images, "measuring a whole 8 KB image saved in one run (minutes)..."}}))
            return kFailure;
        return printTable({&images}, stolenAtStart, Ending::LoadOnly);
    }
    if (settings.lineWindowOnly) {
        LineWindowBench lineWindow(settings.runs, ZEM_BENCH_LINEWINDOW_PATH);
        if (!measureAll({{lineWindow, "measuring the operations with the line window open..."}}))
            return kFailure;
        return printTable({&lineWindow}, stolenAtStart, Ending::WithStolenTime);
    }
    if (settings.burnInOnly) {
        BurnInBench burnIn(settings.burnInRuns, settings.burnInRounds, ZEM_CARDTEST_PATH);
        ReplyPlotBench replyPlot(settings.runs, ZEM_BENCH_REPLYPLOT_PATH);
        if (!measureAll({{burnIn, "measuring the burn-in (minutes)..."},
                         {replyPlot, "measuring the burn-in's picture of 100,000 rounds..."}}))
            return kFailure;
        return printTable({&burnIn, &replyPlot}, stolenAtStart, Ending::WithTargets);
    }
    if (settings.lineOnly) {
        OperationBench operations(settings.runs);
        operations.setLineOnly(true);
        if (!measureAll({{operations, "measuring the operations..."}}))
            return kFailure;
        return printTable({&operations}, stolenAtStart, Ending::WithStolenTime);
    }
    return std::nullopt;
}

// Every bench, in the order that keeps the long ones last; the table has its own order.
int runAll(const Settings &settings, double stolenAtStart)
{
    OperationBench operations(settings.runs);
    FloodBench flood(settings.runs);
    StartupBench startup = startupBench(settings);
    XcbStartupBench xcbStartup(settings.runs, {ZEM_CARDTEST_PATH, kCuteCom});
    PortMenuBench portMenu(settings.runs, ZEM_BENCH_PORTMENU_PATH);
    SimLongRunBench longRun(kLongRuns, ZEM_READER_SIM_PATH);
    LineWindowBench lineWindow(settings.runs, ZEM_BENCH_LINEWINDOW_PATH);
    LineFindBench lineFind(settings.runs, ZEM_BENCH_LINEFIND_PATH);
    CheckBench check(settings.checkRuns);
    TailBench tail(settings.tailRuns);
    ImageBench images(settings.imageRuns);
    BurnInBench burnIn(settings.burnInRuns, settings.burnInRounds, ZEM_CARDTEST_PATH);
    ReplyPlotBench replyPlot(settings.runs, ZEM_BENCH_REPLYPLOT_PATH);
    const LeftOut noImages("Card images at 9600 baud: left out (--image-runs 0)");
    const LeftOut noCheck("Reader check at 9600 baud: left out (--check-runs 0)");
    const LeftOut noTail("The wait for the rest of a reply at 9600 baud: left out (--tail-runs 0)");

    std::vector<Step> steps = {
        {operations, "measuring the operations..."},
        {flood, "measuring a flood while a message box is up..."},
        {startup, "measuring start-up and idle..."},
        {xcbStartup, "measuring start-up on an X server, beside CuteCom..."},
        {portMenu, "measuring the port menu..."},
        {longRun, "measuring the emulator over a long run..."},
        {lineWindow, "measuring the operations with the line window open..."},
        {lineFind, "measuring the line window's find..."},
        {replyPlot, "measuring the burn-in's picture of 100,000 rounds..."},
    };
    if (settings.checkRuns > 0)
        steps.push_back({check, "measuring the reader check at 9600 baud..."});
    if (settings.tailRuns > 0)
        steps.push_back({tail, "measuring the wait for the rest of a reply at 9600 baud..."});
    if (settings.imageRuns > 0)
        steps.push_back({images, "measuring 8 KB card images at 9600 baud (minutes)..."});
    steps.push_back({burnIn, "measuring the burn-in (minutes)..."});
    if (!measureAll(steps))
        return kFailure;
    const auto shown = [](bool measured, const Bench &bench, const Bench &leftOut) {
        return measured ? &bench : &leftOut;
    };
    return printTable({&operations, &startup, &xcbStartup, &flood, &longRun, &portMenu,
                       shown(settings.imageRuns > 0, images, noImages),
                       shown(settings.checkRuns > 0, check, noCheck),
                       shown(settings.tailRuns > 0, tail, noTail), &lineWindow, &lineFind, &burnIn,
                       &replyPlot},
                      stolenAtStart, Ending::WithTargets);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<Settings> settings = parse(app);
    if (!settings)
        return kUsageError;

    std::cout << Machine::describe() << "runs:    " << settings->runs
              << " measured runs per figure after one warm-up run";
    if (settings->lineOnly)
        std::cout << "; line efficiency only";
    else
        std::cout << "; idle: " << settings->idleRuns << " x " << settings->idleSeconds << " s";
    std::cout << "\n\n" << std::flush;

    const double stolenAtStart = Machine::stolenMs();
    if (const std::optional<int> status = runOnly(*settings, stolenAtStart))
        return *status;
    return runAll(*settings, stolenAtStart);
}
