#pragma once

#include "bench.h"
#include "benchobserver.h"
#include "lineefficiencybench.h"
#include "moment.h"
#include "operationrig.h"
#include "samples.h"

#include <mutex>
#include <optional>
#include <string>

class ReportTable;

// Figures 1 to 4: the real operations through the real link, in this process, against the
// emulator on a pseudo-terminal, once pacing its bytes as a 9600-baud line and once answering
// at once.
class OperationBench : public Bench
{
public:
    explicit OperationBench(int runs);

    // Only the line efficiency (section 1): measure() runs nothing else and report() shows only
    // its rows.
    void setLineOnly(bool lineOnly) { lineOnly_ = lineOnly; }

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    using Operation = OperationRig::Operation;

    void measureSilentIdentification();
    void measureCutOffIdentification();
    // An operation whose command the reader never answers, timed from the report (or the take
    // of the data) that comes right before the command goes out to the operation's message.
    struct SilentCommand
    {
        const char *what;
        Operation operation;
        char letter;
        BenchObserver::Report sentAfter;
        double nominalMs;
        Samples &overMs;
    };

    void measureSilentCommand(const SilentCommand &silent);
    void measureSilentCommands();
    void measureIdentifyExchange();
    void measureReadSteps();
    void measureOpenClose();
    void measureRawExchanges();
    void measureLockFile();

    void reportWaiting(ReportTable &table) const;
    void reportTimeouts(ReportTable &table) const;
    void reportExchanges(ReportTable &table) const;

    int runs_;
    bool lineOnly_ = false;
    OperationRig rig_;
    LineEfficiencyBench line_;

    // Set on the emulator's thread when it has framed a command.
    std::mutex commandMutex_;
    std::optional<Moment> commandIn_;

    Samples silentWaitCpuMs_;
    Samples silentWholeCpuMs_;

    Samples afterByteOverMs_;
    Samples afterReadCommandOverMs_;
    Samples afterWriteCommandOverMs_;

    Samples identifyMs_;
    Samples identifyWholeMs_;
    Samples readStepMs_;
    Samples openCloseMs_;
    Samples lockFileMs_;
    Samples lockLookMs_;
    Samples rawIdentifyMs_;
    Samples rawReadStepMs_;
};
