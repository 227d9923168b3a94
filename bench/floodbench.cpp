/*
 * Measures how much CPU is used while a message box waits over a flooded serial line. measure()
 * scripts one reply, a failure status and then a long stream of bytes, and plays it to one write
 * per run, while the observer notes when the box was shown and answered. CPU time between those
 * two moments, set against the wall time, goes into the samples that report() prints, so measure()
 * has to come first.
 */
#include "floodbench.h"

#include "readersim.h"
#include "reporttable.h"

#include <QCoreApplication>

namespace {

using SimReply = ReaderSim::Reply;

constexpr CommPort kPort = CommPort::One;
constexpr CommandSet::Device kDevice = CommandSet::Device::Card8;
const QString kStartAddress = QStringLiteral("0");
const QString kOneCharacter = QStringLiteral("A");
const QString kWriteFailedText = QStringLiteral("Error writing to card");

// How long the operator takes to press OK.
constexpr std::chrono::milliseconds kAnswerAfter{500};
// The reader answers the write with "write failed" and goes on sending: 4 KB every millisecond,
// 4 MB a second, for twice as long as the message box stays up.
constexpr std::size_t kFloodPiece = 4 * 1024;
constexpr std::chrono::milliseconds kFloodGap{1};
// 500 ms over a 1 ms gap is 500, doubled to 1000 pieces: about 4 MB over one second.
constexpr int kFloodPieces = 2 * static_cast<int>(kAnswerAfter / kFloodGap);

constexpr double kPercent = 100.0;
constexpr double kTargetPercent = 2.0;
constexpr int kPercentDecimals = 2;

SimReply flood()
{
    SimReply reply = SimReply::bytes(std::string(1, ReaderSim::kWriteFailed));
    for (int i = 0; i < kFloodPieces; ++i)
        reply.then(std::string(kFloodPiece, 'A'), kFloodGap);
    return reply;
}

} // namespace

// operations_ is built from link_ and observer_, so the class must keep declaring it after both.
FloodBench::FloodBench(int runs)
    : runs_(runs), observer_(kAnswerAfter), operations_(link_, observer_)
{
    observer_.setData(kOneCharacter);
}

OperationRequest FloodBench::request() const
{
    return {kPort, kDevice, kStartAddress, observer_.data()};
}

bool FloodBench::measure()
{
    const SimReply reply = flood();
    // One pass more than runs_: 15 means 16 writes, of which 15 are kept.
    for (int i = 0; i <= runs_; ++i) {
        // An emulator of its own for each run: what one flood leaves queued must not reach the
        // next.
        ReaderSim sim;
        if (!sim.start(&error_))
            return false;
        // The lambda holds reply by reference, which works because reply outlives each sim made in
        // this loop.
        sim.setResponder([&reply](const std::string &) { return reply; });
        link_.setDevice(kPort, QString::fromStdString(sim.devicePath()));
        observer_.clearLog();
        observer_.clearWait();
        operations_.run(ReaderOperations::Operation::Write, request());
        QCoreApplication::processEvents();
        const std::optional<ModalObserver::Wait> wait = observer_.lastWait();
        if (!wait || observer_.messages() != QStringList{kWriteFailedText}) {
            error_ = "the flooded write did not end with \"Error writing to card\"";
            return false;
        }
        if (i == 0)
            continue; // warm-up
        const double wallMs = wait->answered.wallMsSince(wait->shown);
        // 10 ms of thread time in a 500 ms wait is 2 percent. The process figure below can pass
        // 100 when several threads run at once.
        programPercent_.add(kPercent * wait->answered.threadCpuMsSince(wait->shown) / wallMs);
        processPercent_.add(kPercent * wait->answered.processCpuMsSince(wait->shown) / wallMs);
    }
    return true;
}

void FloodBench::report(ReportTable &table) const
{
    table.section("Flood while a message box is up: CPU per second of wall time");
    table.add("program's thread, write answered \"failed\" and then 4 MB/s", "%", programPercent_,
              ReportTable::medianBelow(kTargetPercent, "< 2"), kPercentDecimals);
    table.add("same, whole bench process (emulator thread too)", "%", processPercent_,
              ReportTable::reference(), kPercentDecimals);
}
