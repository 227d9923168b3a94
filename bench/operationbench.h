#pragma once

#include "arrivallog.h"
#include "benchobserver.h"
#include "moment.h"
#include "operationrequest.h"
#include "rawclient.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "readersim.h"
#include "samples.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ReportTable;

// Figures 1 to 4: the real operations through the real link, in this process, against the
// emulator on a pseudo-terminal, once pacing its bytes as a 9600-baud line and once answering
// at once.
class OperationBench
{
public:
    explicit OperationBench(int runs);

    // Only the line efficiency (section 1): measure() runs nothing else and report() shows only
    // its rows.
    void setLineOnly(bool lineOnly) { lineOnly_ = lineOnly; }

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

    // One command and the most bytes its reply can have (a carriage return ends it sooner), and
    // whether the program waits for the line to go quiet after it.
    using Exchange = RawClient::Exchange;

    struct LineFigure
    {
        std::string what;
        std::size_t programBytes = 0;
        std::size_t readerBytes = 0;
        // The waits for quiet after a reply that may go on, which no client can do without.
        std::size_t quietWaits = 0;
        // Wall time over the least time on the line.
        Samples ratio;
    };

    // The program and the plain client on the same exchanges, run by run.
    struct ClientFigure
    {
        // The program's wall time over the plain client's.
        Samples ratio;
        // The same with the cost of a lock file like QSerialPort's, made and removed in the
        // same run, taken off the program's time; and that cost.
        Samples ratioLessLock;
        Samples lockMs;
        // The look at the lock files and the terminal's sessions before the open, timed on its
        // own in the same run (it is part of the program's time, not taken off).
        Samples lookMs;
        // Where the difference lies, from when the paced emulator had each command: from the
        // start of the run to the first command (for the program, the open), each exchange (the
        // mean time from one command to the next), and from the last command to the end (its
        // reply and the close); each the program's less the client's in the same run.
        Samples firstCommandExtraMs;
        Samples exchangeExtraMs;
        Samples lastCommandExtraMs;
    };

    // When the paced emulator had each command since the last take, in order.
    using Arrivals = ArrivalLog::Arrivals;
    // The differences between the program's run and the client's, into figure.
    static void addArrivalFigures(ClientFigure &figure, const Run &program, const Arrivals &ours,
                                  const Moment &clientStart, const Moment &clientEnd,
                                  const Arrivals &theirs);

    // What the operator set up: port 1, the 8-bit card, address 0 and the write's data as it
    // stands.
    OperationRequest request() const;
    Run run(ReaderSim &sim, Operation operation);
    void settle();
    bool expect(bool condition, const std::string &what);

    // The exchanges an operation makes, for the plain client to make them too.
    std::vector<Exchange> exchangesOf(Operation operation) const;
    // The plain client's run of the exchanges on the paced emulator: its wall time in ms, or
    // nothing when it got no answer. Its ratio to the line goes into figure.
    // The moments it started and ended go to start and end when given.
    std::optional<double> runRaw(const std::vector<Exchange> &exchanges, LineFigure &figure,
                                 Moment *start = nullptr, Moment *end = nullptr);
    // The least time on the line for a figure: every byte both ways, and the quiet waited for.
    static double leastMs(const LineFigure &figure);
    void measureLine();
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
    bool lineOnly_ = false;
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
    // Kept by the paced emulator's thread while the line efficiency is measured.
    ArrivalLog arrivals_;

    LineFigure identifyLine_;
    LineFigure writeLine_;
    LineFigure readLine_;
    LineFigure dumpLine_;
    LineFigure rawIdentifyLine_;
    LineFigure rawWriteLine_;
    LineFigure rawReadLine_;
    LineFigure rawDumpLine_;
    ClientFigure identifyClient_;
    ClientFigure writeClient_;
    ClientFigure readClient_;
    ClientFigure dumpClient_;
    Samples rawDumpCpuPercent_;

    Samples silentWaitCpuMs_;
    Samples silentWholeCpuMs_;
    Samples dumpCpuPercent_;
    Samples dumpProcessCpuPercent_;
    Samples dumpWholeCallCpuPercent_;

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
