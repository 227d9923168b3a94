#pragma once

#include <QFile>
#include <QString>
#include <memory>

class CommandLine;
class LinkTrace;
class ReaderSim;
class TraceWriter;

// What a run sets up around the link from the command line, the same for the window and for
// scripted runs: the emulator behind "Comm Port 1" with --simulate, the trace with --trace.
class RunSetup
{
public:
    RunSetup();
    ~RunSetup();
    RunSetup(const RunSetup &) = delete;
    RunSetup &operator=(const RunSetup &) = delete;

    // False, with errorText(), when the emulator cannot start or the trace cannot be written.
    bool start(const CommandLine &commandLine);

    QString port1() const { return port1_; }
    QString port2() const { return port2_; }
    // nullptr without a trace.
    LinkTrace *trace() const;
    QString errorText() const { return error_; }

private:
    std::unique_ptr<ReaderSim> sim_;
    QFile traceFile_;
    std::unique_ptr<TraceWriter> trace_;
    QString port1_;
    QString port2_;
    QString error_;
};
