/*
 * Settles the devices, the emulator and the trace of one run and hands them to the link. start()
 * works in a fixed order because each step uses the one before: the emulator's line replaces the
 * first port's device, and the trace file is then checked against both devices. A step that fails
 * leaves its reason in error_ and returns before the link is given anything.
 */
#include "runsetup.h"

#include "commandline.h"
#include "descriptordevice.h"
#include "portchoices.h"
#include "programline.h"
#ifdef ZEM_HAVE_READER_SIM
#include "readersim.h"
#else
// Nothing to own where there is no emulator.
class ReaderSim
{
};
#endif
#include "tracefile.h"
#include "tracewriter.h"

RunSetup::RunSetup(QIODevice &errors) : errors_(errors) {}

// Defined here, where ReaderSim and TraceWriter are complete types: the header only declares them,
// and unique_ptr cannot delete an incomplete type.
RunSetup::~RunSetup() = default;

bool RunSetup::start(const CommandLine &commandLine, const PortChoices *remembered)
{
    port1_ = deviceFor(CommPort::One, commandLine, remembered);
    port2_ = deviceFor(CommPort::Two, commandLine, remembered);

    // The emulator first: its line is one the trace must not be written to.
    if (commandLine.simulate()) {
#ifdef ZEM_HAVE_READER_SIM
        sim_ = std::make_unique<ReaderSim>();
        std::string error;
        if (!sim_->start(&error)) {
            error_ = QStringLiteral("cannot start the reader emulator: %1")
                         .arg(QString::fromStdString(error));
            return false;
        }
        port1_ = QString::fromStdString(sim_->devicePath());
#else
        // The emulator serves a pseudo-terminal, which this system does not have.
        error_ = QStringLiteral("the reader emulator is not available on this system");
        return false;
#endif
    }
    if (commandLine.trace() && !startTrace(commandLine))
        return false;
    link_.setDevice(CommPort::One, port1_);
    link_.setDevice(CommPort::Two, port2_);
    link_.setTrace(trace());
    return true;
}

QString RunSetup::deviceFor(CommPort port, const CommandLine &commandLine,
                            const PortChoices *remembered)
{
    // Decided for each port by itself: with only --port1 given, port 2 still comes from the
    // remembered choices.
    if (commandLine.portGiven(port) || !remembered)
        return port == CommPort::One ? commandLine.port1() : commandLine.port2();
    return remembered->deviceFor(port);
}

bool RunSetup::startTrace(const CommandLine &commandLine)
{
    const QString file = commandLine.traceFile();
    QIODevice *device = &errors_;
    // With no file name, device stays on errors_ and traceFile_ stays empty.
    if (file.isEmpty()) {
        traceName_ = QStringLiteral("stderr");
    } else {
        traceName_ = file;
        const QString port1Name = sim_ ? QStringLiteral("Comm Port 1 (the reader emulator)")
                                       : QStringLiteral("Comm Port 1");
        QString error;
        // port1_ is the emulator's line by now if there is one, so a refusal names the emulator
        // and not a real port.
        const int descriptor = TraceFile::open(
            file, {{port1Name, port1_}, {QStringLiteral("Comm Port 2"), port2_}},
            commandLine.traceAppend() ? TraceFile::Mode::Append : TraceFile::Mode::Replace, &error);
        if (descriptor < 0) {
            error_ = QStringLiteral("cannot write the trace to %1: %2").arg(file, error);
            return false;
        }
        // traceFile_ is declared before trace_, so the writer is destroyed before the device it
        // was given.
        device = &traceFile_.emplace(descriptor, DescriptorDevice::Ownership::Owned);
    }
    trace_ = std::make_unique<TraceWriter>(*device);
    // Capturing this is sound because a RunSetup can be neither copied nor moved.
    trace_->setFailureHandler([this](const QString &reason) { reportTraceFailure(reason); });
    return true;
}

void RunSetup::reportTraceFailure(const QString &reason)
{
    // Where the trace is stderr itself this fails too; the trace is then just gone, and the
    // exit status of a scripted run still says so.
    static_cast<void>(ProgramLine::tell(
        errors_, QStringLiteral("the trace to %1 stopped: %2").arg(traceName_, reason)));
}

LinkTrace *RunSetup::trace() const
{
    return trace_.get();
}

bool RunSetup::traceFailed() const
{
    return trace_ && trace_->failed();
}
