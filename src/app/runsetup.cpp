#include "runsetup.h"

#include "commandline.h"
#include "readersim.h"
#include "tracewriter.h"

#include <cstdio>

RunSetup::RunSetup() = default;

RunSetup::~RunSetup() = default;

bool RunSetup::start(const CommandLine &commandLine)
{
    port1_ = commandLine.port1();
    port2_ = commandLine.port2();

    if (commandLine.trace()) {
        const QString file = commandLine.traceFile();
        bool opened = false;
        if (file.isEmpty()) {
            opened = traceFile_.open(stderr, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        } else {
            traceFile_.setFileName(file);
            opened = traceFile_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        if (!opened) {
            error_ = QStringLiteral("cannot write the trace to %1: %2")
                         .arg(file.isEmpty() ? QStringLiteral("stderr") : file,
                              traceFile_.errorString());
            return false;
        }
        trace_ = std::make_unique<TraceWriter>(traceFile_);
    }

    if (commandLine.simulate()) {
        sim_ = std::make_unique<ReaderSim>();
        std::string error;
        if (!sim_->start(&error)) {
            error_ = QStringLiteral("cannot start the reader emulator: %1")
                         .arg(QString::fromStdString(error));
            return false;
        }
        port1_ = QString::fromStdString(sim_->devicePath());
    }
    return true;
}

LinkTrace *RunSetup::trace() const
{
    return trace_.get();
}
