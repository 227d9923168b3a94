#pragma once

#include "arrivallog.h"
#include "bench.h"
#include "checkobserver.h"
#include "checkrequest.h"
#include "commandgaps.h"
#include "moment.h"
#include "rawclient.h"
#include "readercheck.h"
#include "readerlink.h"
#include "readersim.h"
#include "samples.h"

#include <optional>
#include <string>
#include <vector>

class ReportTable;

// The reader check as --check-reader runs it, through the real ReaderCheck on the real link,
// against the paced emulator, each run against the plain POSIX client doing the same exchanges
// right after it: once without a scratch area and once with one on every memory. What it shows
// is the check's own cost on top of what the line and any client must spend.
class CheckBench : public Bench, private CheckObserver
{
public:
    explicit CheckBench(int runs);

    // Runs both scenarios. False when one did not end as it should (see error()).
    bool measure() override;

    void report(ReportTable &table) const override;

    // The check waits for the line to go quiet after every dump, and the client with it.
    using Exchange = RawClient::Exchange;
    // The exchanges the check makes for the request on the emulator as it stands, in order.
    static std::vector<Exchange> exchangesOf(const CheckRequest &request, const ReaderSim &sim);

private:
    // The figures of one scenario, run by run.
    struct Figure
    {
        std::string what;
        std::size_t exchanges = 0;
        std::size_t programBytes = 0;
        std::size_t readerBytes = 0;
        // The check's wall time over the client's.
        Samples ratio;
        // Wall time less the line time of every byte both ways, for each, and the check's over
        // the client's.
        Samples overheadMs;
        Samples clientOverheadMs;
        Samples overheadRatio;
        // The same with the cost of a lock file like QSerialPort's, timed right before and right
        // after the check, taken off the check's overhead; and that cost.
        Samples overheadRatioLessLock;
        Samples lockMs;
        // Where the difference lies, from when the emulator had each command.
        CommandGaps gaps;
        Samples threadCpuMs;
        Samples clientCpuMs;
    };

    using Arrivals = ArrivalLog::Arrivals;

    // One run of the check and the client's run of the same exchanges right after it.
    struct RunPair
    {
        Moment start;
        Moment end;
        Arrivals ours;
        // The lock file's cost, the mean of the one made before the check and the one after.
        std::optional<double> lockMs;
        std::size_t programBytes = 0;
        std::size_t readerBytes = 0;
        Moment clientStart;
        Moment clientEnd;
        Arrivals theirs;
        std::size_t clientReaderBytes = 0;
    };

    void measureScenario(const CheckRequest &request, Figure &figure);
    bool runCheck(const CheckRequest &request, const std::string &what, RunPair &pair);
    bool runClient(const std::vector<Exchange> &exchanges, RunPair &pair);
    static void addRun(Figure &figure, const RunPair &pair, const std::vector<Exchange> &exchanges);
    // The plain client's run of them: false when a reply did not come.
    bool runRaw(const std::vector<Exchange> &exchanges);

    void checked(const CheckResult &result) override;
    void restoringBeforeStop(CommandSet::Device device) override;

    int runs_;
    ReaderSim paced_;
    ReaderLink link_;
    ReaderCheck check_;
    // Checks that did not pass since the last run began: every one should.
    int checksNotPassed_ = 0;

    // Kept by the emulator's thread: when it had each command.
    ArrivalLog arrivals_;

    Figure plain_;
    Figure scratch_;
};
