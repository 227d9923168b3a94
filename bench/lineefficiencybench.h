#pragma once

#include "arrivallog.h"
#include "bench.h"
#include "commandgaps.h"
#include "operationrig.h"
#include "rawclient.h"
#include "samples.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ReportTable;

// Figure 1, the line efficiency at 9600 baud: each operation against the paced emulator, and
// the plain POSIX client on the same exchanges right after it, run by run; and, from the same
// runs, the CPU the paced dump costs per second (figure 2's last rows).
class LineEfficiencyBench : public Bench
{
public:
    LineEfficiencyBench(OperationRig &rig, int runs);

    bool measure() override;
    void report(ReportTable &table) const override;
    // The CPU of the paced dump, in the section of the waiting cost.
    void reportDumpCpu(ReportTable &table) const;

private:
    using Operation = OperationRig::Operation;
    // One command and the most bytes its reply can have (a carriage return ends it sooner), and
    // whether the program waits for the line to go quiet after it.
    using Exchange = RawClient::Exchange;
    using Arrivals = ArrivalLog::Arrivals;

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
        CommandGaps gaps;
    };

    // One operation: its figures, and how the bench tells that it ended as it should.
    struct Case
    {
        LineFigure &figure;
        LineFigure &raw;
        ClientFigure &client;
        const char *what;
        Operation operation;
        std::function<bool()> ended;
    };

    std::vector<Case> cases();
    bool measureCase(const Case &item);
    // One run of the program and one of the client; the figures are added unless it warms up.
    bool measureRun(const Case &item, const std::vector<Exchange> &exchanges, bool warmUp);
    void addDumpCpu(const OperationRig::Run &result);

    // The exchanges an operation makes, for the plain client to make them too.
    static std::vector<Exchange> exchangesOf(Operation operation);
    // The plain client's run of the exchanges on the paced emulator: its wall time in ms, or
    // nothing when it got no answer. Its ratio to the line goes into figure, warm-up or not.
    std::optional<double> runRaw(const std::vector<Exchange> &exchanges, LineFigure &figure,
                                 Moment &start, Moment &end);
    // The least time on the line for a figure: every byte both ways, and the quiet waited for.
    static double leastMs(const LineFigure &figure);

    OperationRig &rig_;
    int runs_;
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

    Samples dumpCpuPercent_;
    Samples dumpProcessCpuPercent_;
    Samples dumpWholeCallCpuPercent_;
    Samples rawDumpCpuPercent_;
};
