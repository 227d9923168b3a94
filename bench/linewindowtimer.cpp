// zem-bench-linewindow: the window's identification and dump against an emulator paced like a
// 9600-baud line, with the "Line" window open and with it closed, in turns, as many times as
// ZEM_BENCH_RUNS says (one more first, as a warm-up); then a dump against an emulator paced like
// a 300-baud line, where the window shows the reply's row while its bytes come for nine seconds,
// as many times as ZEM_BENCH_SLOW_RUNS says (and one more). Prints one line per operation:
// "<identify|dump|dump300> <open|closed> <wall ms> <CPU ms of the program's thread>", then
// "done".

#include "commport.h"
#include "linewindow.h"
#include "mainwindow.h"
#include "pacedline.h"
#include "readersim.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

constexpr double kNsPerMs = 1e6;
constexpr int kExpectedRows = 5;
constexpr int kSlowBaud = 300;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / kNsPerMs;
}

// Clicks the button and prints how long the operation behind it took, on the wall clock and in
// the CPU time of the program's thread.
bool timed(MainWindow &window, const char *button, const char *what, bool open)
{
    auto *control = window.findChild<QAbstractButton *>(QString::fromLatin1(button));
    if (!control)
        return false;
    QElapsedTimer clock;
    const double cpuBefore = threadCpuMs();
    clock.start();
    control->click();
    const qint64 ns = clock.nsecsElapsed();
    const double cpu = threadCpuMs() - cpuBefore;
    // What the event loop does between two clicks: the window draws what came.
    QApplication::processEvents();
    std::printf("%s %s %.4f %.4f\n", what, open ? "open" : "closed", double(ns) / kNsPerMs, cpu);
    std::fflush(stdout);
    return true;
}

struct Timed
{
    const char *button;
    const char *what;
};

// The operations, runs times and once more, with the line window open and closed in turns,
// each state first every other time.
bool timeInTurns(MainWindow &window, LineWindow &line, int runs,
                 std::initializer_list<Timed> operations)
{
    for (int i = 0; i <= runs; ++i) {
        for (const bool open : {i % 2 == 0, i % 2 != 0}) {
            if (open)
                window.showLineWindow();
            else
                line.hide();
            QApplication::processEvents();
            for (const Timed &operation : operations) {
                if (!timed(window, operation.button, operation.what, open))
                    return false;
            }
        }
    }
    return true;
}

bool start(ReaderSim &sim)
{
    std::string error;
    if (sim.start(&error))
        return true;
    std::fprintf(stderr, "cannot start the reader emulator: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));
    const int runs = qEnvironmentVariableIntValue("ZEM_BENCH_RUNS");

    ReaderSim sim(PacedLine::options());
    if (!start(sim))
        return 1;
    ReaderSim::Options slowLine;
    slowLine.baud = kSlowBaud;
    ReaderSim slowSim(slowLine);
    if (!start(slowSim))
        return 1;
    const int slowRuns = qEnvironmentVariableIntValue("ZEM_BENCH_SLOW_RUNS");
    MainWindow window(QString::fromStdString(sim.devicePath()),
                      CommPorts::defaultDevice(CommPort::Two));
    window.show();
    QApplication::processEvents();
    LineWindow *line = window.showLineWindow();
    QApplication::processEvents();
    if (line->model().rowCount() != 0)
        return 1;
    if (!timeInTurns(window, *line, runs, {{"Command1", "identify"}, {"Command4", "dump"}}))
        return 1;

    MainWindow slowWindow(QString::fromStdString(slowSim.devicePath()),
                          CommPorts::defaultDevice(CommPort::Two));
    slowWindow.show();
    LineWindow *slowLineWindow = slowWindow.showLineWindow();
    if (!timeInTurns(slowWindow, *slowLineWindow, slowRuns, {{"Command4", "dump300"}}))
        return 1;
    // The window took in every event of the runs it was open for, and kept the others.
    line->show();
    line->model().update();
    if (line->model().rowCount() < kExpectedRows)
        return 1;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
