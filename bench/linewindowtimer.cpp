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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));
    const int runs = qEnvironmentVariableIntValue("ZEM_BENCH_RUNS");

    ReaderSim sim(PacedLine::options());
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "cannot start the reader emulator: %s\n", error.c_str());
        return 1;
    }
    ReaderSim::Options slowLine;
    slowLine.baud = kSlowBaud;
    ReaderSim slowSim(slowLine);
    if (!slowSim.start(&error)) {
        std::fprintf(stderr, "cannot start the reader emulator: %s\n", error.c_str());
        return 1;
    }
    const int slowRuns = qEnvironmentVariableIntValue("ZEM_BENCH_SLOW_RUNS");
    MainWindow window(QString::fromStdString(sim.devicePath()),
                      CommPorts::defaultDevice(CommPort::Two));
    window.show();
    QApplication::processEvents();
    LineWindow *line = window.showLineWindow();
    QApplication::processEvents();
    if (line->model().rowCount() != 0)
        return 1;

    const auto timedOn = [&](MainWindow &on, const char *button, const char *what, bool open) {
        auto *control = on.findChild<QAbstractButton *>(QString::fromLatin1(button));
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
        std::printf("%s %s %.4f %.4f\n", what, open ? "open" : "closed", double(ns) / kNsPerMs,
                    cpu);
        std::fflush(stdout);
        return true;
    };
    const auto timed = [&](const char *button, const char *what, bool open) {
        return timedOn(window, button, what, open);
    };
    for (int i = 0; i <= runs; ++i) {
        // In turns, each state first every other time.
        for (const bool open : {i % 2 == 0, i % 2 != 0}) {
            if (open)
                window.showLineWindow();
            else
                line->hide();
            QApplication::processEvents();
            if (!timed("Command1", "identify", open) || !timed("Command4", "dump", open))
                return 1;
        }
    }
    MainWindow slowWindow(QString::fromStdString(slowSim.devicePath()),
                          CommPorts::defaultDevice(CommPort::Two));
    slowWindow.show();
    LineWindow *slowLineWindow = slowWindow.showLineWindow();
    for (int i = 0; i <= slowRuns; ++i) {
        for (const bool open : {i % 2 == 0, i % 2 != 0}) {
            if (open)
                slowWindow.showLineWindow();
            else
                slowLineWindow->hide();
            QApplication::processEvents();
            if (!timedOn(slowWindow, "Command4", "dump300", open))
                return 1;
        }
    }
    // The window took in every event of the runs it was open for, and kept the others.
    line->show();
    line->model().update();
    if (line->model().rowCount() < kExpectedRows)
        return 1;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
