#pragma once

#include "commport.h"
#include "descriptordevice.h"
#include "readerlink.h"

#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

class CommandLine;
class LinkTrace;
class PortChoices;
class ReaderSim;
class TraceWriter;

// What a run sets up around the link from the command line, the same for the window and for
// the runs without one: the devices remembered from the window unless --port1/--port2 give
// others, the emulator behind "Comm Port 1" with --simulate, the trace with --trace; and the
// link of a run without a window, with those devices and that trace.
class RunSetup
{
public:
    // errors is the program's stderr: --trace writes there, and a trace that stops being
    // writable is reported there, once. It must outlive the setup.
    explicit RunSetup(QIODevice &errors);
    ~RunSetup();
    RunSetup(const RunSetup &) = delete;
    RunSetup &operator=(const RunSetup &) = delete;

    // False, with errorText(), when the emulator cannot start or the trace cannot be written.
    // remembered: the devices the user chose before; nullptr for the defaults.
    bool start(const CommandLine &commandLine, const PortChoices *remembered = nullptr);

    // The port's device for this run without the emulator: --port1/--port2, else the one
    // remembered, else the default.
    static QString deviceFor(CommPort port, const CommandLine &commandLine,
                             const PortChoices *remembered);

    QString port1() const { return port1_; }
    QString port2() const { return port2_; }
    // The line of the emulator --simulate started; empty without it.
    QString emulatorDevice() const { return sim_ ? port1_ : QString(); }
    // nullptr without a trace.
    LinkTrace *trace() const;
    // The link of a run without a window, once start() has set it up.
    ReaderLink &link() { return link_; }
    // Whether the trace stopped because it could not be written (it has been reported).
    bool traceFailed() const;
    QString errorText() const { return error_; }

private:
    bool startTrace(const CommandLine &commandLine);
    void reportTraceFailure(const QString &reason);

    QIODevice &errors_;
    std::unique_ptr<ReaderSim> sim_;
    std::optional<DescriptorDevice> traceFile_;
    std::unique_ptr<TraceWriter> trace_;
    QString traceName_;
    QString port1_;
    QString port2_;
    QString error_;
    ReaderLink link_;
};
