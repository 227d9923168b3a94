/*
 * Times the program's dump over a paced line, once with a memory whose reply runs to its full
 * length and once with a carriage return put near its start, so that the reply ends while bytes
 * are still coming. Each run joins three records: the observer's window events, the trace's
 * set-aside and close, and the tap's byte arrivals. They are cleared before a run and read after
 * it, and the differences between their moments become the samples of one Figure, which report()
 * prints. A failed expectation ends the measuring.
 */
#include "tailbench.h"

#include "commandset.h"
#include "linetap.h"
#include "pacedline.h"
#include "reporttable.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

namespace {

using Report = BenchObserver::Report;

constexpr CommPort kPort = CommPort::One;
constexpr CommandSet::Device kDevice = CommandSet::Device::Card8;
constexpr ReaderSim::Memory kMemory = ReaderSim::Memory::Card8;
constexpr char kCarriageReturn = '\r';
// Early in the memory, so that the dump's reply is short and nearly all of the memory comes
// after it, while the reply still holds bytes to show.
constexpr std::size_t kCarriageReturnAddress = 2;
constexpr std::size_t kDumpLength = CommandSet::kDumpReply.limit;

// Taken from the command set itself, so that the time subtracted below follows the time-out the
// program really uses.
constexpr std::chrono::milliseconds kQuiet = CommandSet::kReplyTail.timeout;
constexpr double kQuietMs = std::chrono::duration<double, std::milli>(kQuiet).count();

// Targets. Once its last byte is in, a reply ends at once: a few milliseconds leave room for a
// busy machine and nothing more. The close comes after the quiet, which is a time-out like
// those of section 3 (at most 3 ms over), and after the port's own close (about 1 ms here, most
// of it the lock file's removal).
constexpr double kReplyEndTargetMs = 3.0;
constexpr double kClosedOverTargetMs = 5.0;

constexpr int kMsDecimals = 3;
constexpr int kCountDecimals = 0;

} // namespace

TailBench::TailBench(int runs)
    : runs_(runs), paced_(PacedLine::options()), operations_(link_, observer_)
{
    // Without the trace, setAsideAt() and closedAt() would stay empty and no run would pass its
    // checks.
    link_.setTrace(&trace_);
}

bool TailBench::measure()
{
    if (!PacedLine::start(paced_, link_, kPort, error_))
        return false;
    std::vector<std::uint8_t> memory = paced_.memory(kMemory);
    const auto dumped = memory.begin() + kDumpLength;
    // std::find returning dumped means there is no 0x0D in the first 256 bytes; one there would
    // cut the plain dump short as well.
    if (!expect(memory.size() >= kDumpLength &&
                    std::find(memory.begin(), dumped, kCarriageReturn) == dumped,
                "the emulator's memory holds a carriage return where it is dumped"))
        return false;

    plain_.what = "dump of 256, none after";
    plain_.replyEndsWith = "256th";
    measureScenario(memory, plain_);

    // Changes only this local copy; measureScenario() hands it to the emulator. With the byte at
    // address 2, the reply is the 2 bytes before it and 256 - 2 - 1 = 253 bytes come after.
    memory.at(kCarriageReturnAddress) = static_cast<std::uint8_t>(kCarriageReturn);
    carriageReturn_.what = "dump cut by 0x0D at " + std::to_string(kCarriageReturnAddress) + ", " +
                           std::to_string(kDumpLength - kCarriageReturnAddress - 1) + " after";
    carriageReturn_.replyEndsWith = "0x0D";
    // Skipped once the first scenario has failed, since measureScenario() returns nothing and
    // tells failure through error_.
    if (error_.empty())
        measureScenario(memory, carriageReturn_);
    return error_.empty();
}

// Works out from memory what the dump must show and set aside, then runs it and adds one sample
// per counted run to each series of figure.
void TailBench::measureScenario(const std::vector<std::uint8_t> &memory, Figure &figure)
{
    paced_.setMemory(kMemory, memory);
    const auto dumped = memory.begin() + kDumpLength;
    const auto replyEnd = std::find(memory.begin(), dumped, kCarriageReturn);
    // The carriage return itself is left out: it ends the reply and is not shown.
    const QByteArray reply(reinterpret_cast<const char *>(memory.data()),
                           static_cast<qsizetype>(replyEnd - memory.begin()));
    // The end iterator means an uncut dump with nothing after it; otherwise the count starts one
    // past the carriage return.
    const std::size_t expectedSetAside =
        replyEnd == dumped ? 0 : static_cast<std::size_t>(dumped - replyEnd - 1);
    // left() gives the whole reply when it is shorter than a row, as a cut reply may be.
    const QByteArray firstRow = reply.left(CommandSet::kDumpRowLength);

    LineTap tap(link_);
    if (!expect(tap.isValid(), "no serial port found inside the serial control"))
        return;
    // One pass more than runs_: pass 0 must meet the same checks but adds no sample.
    for (int i = 0; i <= runs_; ++i) {
        observer_.clearLog();
        trace_.reset();
        tap.reset();
        // bytesSent() is a running total, so one run's share is a difference.
        const std::size_t sentBefore = paced_.bytesSent();
        const Moment before = Moment::now();
        operations_.run(ReaderOperations::Operation::Dump, {kPort, kDevice, QString(), QString()});
        const std::size_t sent = paced_.bytesSent() - sentBefore;
        // What the window's event loop would handle between two clicks.
        QCoreApplication::processEvents();

        const std::optional<BenchObserver::Event> replied = observer_.last(Report::WaitBoxClosed);
        const std::optional<BenchObserver::Event> shown = observer_.last(Report::RowsShown);
        const std::optional<Moment> quietOver = trace_.setAsideAt();
        const std::optional<Moment> closed = trace_.closedAt();
        // The moments are tested before anything is read through them, and the rows before
        // first(). The emulator must send all 256 bytes in both scenarios, even where the reply
        // ends early.
        if (!expect(replied && shown && quietOver && closed && observer_.messages().isEmpty() &&
                        !shown->rows.isEmpty() && shown->rows.first() == firstRow &&
                        sent == kDumpLength && trace_.setAsideBytes() == expectedSetAside,
                    "the paced " + figure.what + " did not end as it should"))
            return;
        // The byte that ended the reply is the last one in before the wait box closed. In the cut
        // dump others follow it, so lastReceived() is a later byte, and the quiet is counted from
        // that one.
        const std::optional<Moment> replyEndByte = tap.lastReceivedBefore(replied->at);
        const std::optional<Moment> lastByte = tap.lastReceived();
        if (!expect(replyEndByte && lastByte,
                    "the serial port did not show the bytes of the " + figure.what))
            return;
        if (i == 0)
            continue; // warm-up

        figure.replyEndAfterByteMs.add(replied->at.wallMsSince(*replyEndByte));
        figure.toReplyEndMs.add(replied->at.wallMsSince(before));
        figure.toClosedMs.add(closed->wallMsSince(before));
        figure.waitMs.add(closed->wallMsSince(replied->at));
        // What the close took beyond the time-out: 0 is a close exactly when the quiet is over,
        // and a negative value one that came too soon.
        figure.closedOverMs.add(closed->wallMsSince(*lastByte) - kQuietMs);
        figure.closeMs.add(closed->wallMsSince(*quietOver));
        // Set against waitMs, this tells a wait that sleeps from one that keeps the processor
        // busy.
        figure.waitCpuMs.add(closed->threadCpuMsSince(replied->at));
        figure.setAsideBytes.add(double(trace_.setAsideBytes()));
    }
}

void TailBench::report(ReportTable &table) const
{
    using T = ReportTable;
    const std::string quiet = std::to_string(kQuiet.count()) + " ms";
    table.section("The wait for the rest of a reply at 9600 baud: the program's dump, from the "
                  "click");
    const T::Target replyEnd = T::allAtMost(kReplyEndTargetMs, "<= 3, every run");
    // The lower bound matters as much as the upper: below 0 the port closed before the line had
    // been quiet for the full time-out.
    const T::Target closedOver = T::allWithin(0.0, kClosedOverTargetMs, "0 .. 5, every run");
    // Both scenarios are held to the same two targets; the other rows are for reference and cannot
    // count as missed.
    for (const Figure *figure : {&plain_, &carriageReturn_}) {
        table.add(figure->what + ": " + figure->replyEndsWith + " in -> wait box gone", "ms",
                  figure->replyEndAfterByteMs, replyEnd, kMsDecimals);
        table.add("    click -> wait box gone (the reply's end)", "ms", figure->toReplyEndMs,
                  T::reference(), kMsDecimals);
        table.add("    click -> port closed", "ms", figure->toClosedMs, T::reference(),
                  kMsDecimals);
        table.add("    the wait for quiet: wait box gone -> port closed", "ms", figure->waitMs,
                  T::reference(), kMsDecimals);
        table.add("    last byte in -> port closed, less the " + quiet + " time-out", "ms",
                  figure->closedOverMs, closedOver, kMsDecimals);
        table.add("    of it, the port's close (quiet over -> port closed)", "ms", figure->closeMs,
                  T::reference(), kMsDecimals);
        table.add("    CPU time of the program's thread over the wait", "ms", figure->waitCpuMs,
                  T::reference(), kMsDecimals);
        table.add("    bytes set aside", "bytes", figure->setAsideBytes, T::reference(),
                  kCountDecimals);
    }
}
