#pragma once

#include "benchobserver.h"
#include "moment.h"
#include "operationrequest.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "readersim.h"
#include "samples.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <string>

class ReportTable;

// Figures 1 to 4: the real operations through the real link, in this process, against the
// emulator on a pseudo-terminal, once pacing its bytes as a 9600-baud line and once answering
// at once.
class OperationBench
{
public:
    explicit OperationBench(int runs);

    // Starts both emulators; false, with the reason, when that fails.
    bool start(std::string &error);
    // Runs every scenario. False when one of them did not end as it should (see error()).
    bool measure();
    std::string error() const { return error_; }

    void report(ReportTable &table) const;

private:
    using Operation = ReaderOperations::Operation;

    struct Run
    {
        Moment before;
        Moment after;
        std::size_t programBytes = 0; // what the program sent
        std::size_t readerBytes = 0;  // what the emulator sent
    };

    // One command and the most bytes its reply can have (a carriage return ends it sooner).
    struct Exchange
    {
        std::string command;
        std::size_t replyLength;
    };

    struct LineFigure
    {
        std::string what;
        std::size_t programBytes = 0;
        std::size_t readerBytes = 0;
        Samples ratio;
    };

    // What the operator set up: port 1, the 8-bit card, address 0 and the write's data as it
    // stands.
    OperationRequest request() const;
    Run run(ReaderSim &sim, Operation operation);
    void settle();
    bool expect(bool condition, const std::string &what);

    void measureLine();
    void measureRawLine();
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
    void measureExchanges();
    void measureRawExchanges();
    void measureLockFile();

    int runs_;
    clockid_t programThread_;
    BenchObserver observer_;
    ReaderLink link_;
    ReaderOperations operations_;
    ReaderSim paced_;
    ReaderSim instant_;
    std::string error_;

    // Set on the emulator's thread when it has framed a command.
    std::mutex commandMutex_;
    std::optional<Moment> commandIn_;

    LineFigure identifyLine_;
    LineFigure writeLine_;
    LineFigure readLine_;
    LineFigure dumpLine_;
    LineFigure rawIdentifyLine_;
    LineFigure rawWriteLine_;
    LineFigure rawReadLine_;
    LineFigure rawDumpLine_;
    Samples rawDumpCpuPercent_;

    Samples silentWaitCpuMs_;
    Samples silentWholeCpuMs_;
    Samples dumpCpuPercent_;
    Samples dumpProcessCpuPercent_;

    Samples afterByteOverMs_;
    Samples afterReadCommandOverMs_;
    Samples afterWriteCommandOverMs_;

    Samples identifyMs_;
    Samples identifyWholeMs_;
    Samples readStepMs_;
    Samples openCloseMs_;
    Samples lockFileMs_;
    Samples rawIdentifyMs_;
    Samples rawReadStepMs_;
};
