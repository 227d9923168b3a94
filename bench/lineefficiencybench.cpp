/*
 * Times each reader operation on one paced emulator, first through the program and then through a
 * plain POSIX client making the same exchanges, and compares the two wall times run by run.
 * measure() walks the table from cases(), whose entries refer to the members that report() later
 * prints. For every round measureRun() runs the program, checks how it ended and has runRaw()
 * repeat the exchanges from exchangesOf(). The two sides share the emulator and the arrival log,
 * so one side's results must be read before the other starts. Both reports only read what was
 * gathered, so measure() comes first.
 */
#include "lineefficiencybench.h"

#include "commandset.h"
#include "lockfilecost.h"
#include "pacedline.h"
#include "reporttable.h"

#include <iomanip>
#include <sstream>

namespace {

using Report = BenchObserver::Report;
using Access = CommandSet::Access;

constexpr double kPercent = 100.0;
constexpr CommandSet::Device kDevice = OperationRig::kDevice;
// The client has to send the same commands as the program, so the letters come from the program's
// own command table, for the device the rig works with.
const char kReadLetter = CommandSet::reader().letter(Access::Read, kDevice);
const char kWriteLetter = CommandSet::reader().letter(Access::Write, kDevice);
const char kDumpLetter = CommandSet::reader().letter(Access::Dump, kDevice);
const std::string kIdentifyCommand = CommandSet::identifyCommand().toStdString();
constexpr std::size_t kIdentifyReplyLength = CommandSet::kIdentifyReply.limit;
// Status and data come as one reply to the client, so it waits for the two limits added together.
constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.limit + CommandSet::kReadData.limit;
// After a reply that may go on the program takes what still comes until the line has been
// quiet this long, and so does the plain client.
constexpr std::chrono::milliseconds kQuiet = CommandSet::kReplyTail.timeout;
constexpr double kQuietMs = std::chrono::duration<double, std::milli>(kQuiet).count();
// An identification that fills the program's limit may go on; a shorter one ends at its
// carriage return.
const bool kIdentificationMayGoOn =
    ReaderSim::Options().identification.size() >= kIdentifyReplyLength;
// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

// At most 2% over the client: 1020 ms against 1000 ms still passes. The text beside each target in
// the reports is a literal of its own and has to be changed with the number.
constexpr double kClientRatioTarget = 1.02;
constexpr double kDumpCpuTargetPercent = 1.0;
constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 3;
constexpr int kPercentDecimals = 2;

// Puts the sum behind leastMs() into words: 2 bytes out, 256 in and one wait of 250 ms give ": 2
// out + 256 in + 250 ms quiet = " and the total.
std::string lineLabel(const std::string &what, std::size_t out, std::size_t in,
                      std::size_t quietWaits, double leastMs)
{
    std::ostringstream label;
    label << what << ": " << out << " out + " << in << " in";
    // No wait adds nothing, one adds just its length, and two or more put the count in front, as
    // in "2 x ".
    if (quietWaits > 0)
        label << " + " << (quietWaits > 1 ? std::to_string(quietWaits) + " x " : std::string())
              << std::fixed << std::setprecision(0) << kQuietMs << " ms quiet";
    // The precision set for the quiet stays with the stream, so it is set again here; fixed is
    // repeated because the branch above may not have run.
    label << " = " << std::fixed << std::setprecision(1) << leastMs << " ms";
    return label.str();
}

} // namespace

// The rig is held by reference and has to outlive the bench.
LineEfficiencyBench::LineEfficiencyBench(OperationRig &rig, int runs) : rig_(rig), runs_(runs) {}

// The entries hold references to this object's members and the checks capture this, so the table
// is valid only while the bench lives. The checks look at what the last program run left in the
// rig.
std::vector<LineEfficiencyBench::Case> LineEfficiencyBench::cases()
{
    // Compares with the default identification, so the rig's emulator has to be set up with that
    // default.
    const auto identified = [this] {
        const std::optional<BenchObserver::Event> shown =
            rig_.observer.last(Report::IdentificationShown);
        return shown &&
               shown->bytes == QByteArray::fromStdString(ReaderSim::Options().identification);
    };
    // Counts commands, one for each character, and does not compare what they carried: 20
    // characters need 20 commands.
    const auto written = [this] {
        return rig_.paced.commands().size() == std::size_t(OperationRig::writeData().size());
    };
    const auto read = [this] {
        return rig_.observer.readData() ==
               OperationRig::writeData().left(CommandSet::kReadCount).toLatin1();
    };
    // Only the first row is compared. The test for an empty list comes before first(), which needs
    // an element.
    const auto dumped = [this] {
        const std::optional<BenchObserver::Event> shown = rig_.observer.last(Report::RowsShown);
        return shown && !shown->rows.isEmpty() &&
               shown->rows.first() == OperationRig::writeData().toLatin1();
    };
    // The order is that of Case's fields: the program's line figure, the client's, then the
    // comparison of the two. The first two have the same type, so swapping them would compile and
    // mix up the reports.
    return {
        {identifyLine_, rawIdentifyLine_, identifyClient_, "identification", Operation::Identify,
         identified},
        {writeLine_, rawWriteLine_, writeClient_, "write of 20 characters", Operation::Write,
         written},
        {readLine_, rawReadLine_, readClient_, "read of 10 characters", Operation::Read, read},
        {dumpLine_, rawDumpLine_, dumpClient_, "dump of 256 characters", Operation::Dump, dumped},
    };
}

bool LineEfficiencyBench::measure()
{
    // Stays in scope for the whole loop, so the log listens through every case; the first case
    // that fails ends the loop.
    const ArrivalLog::Listening listening(arrivals_, rig_.paced);
    for (const Case &item : cases()) {
        if (!measureCase(item))
            break;
    }
    return error_.empty();
}

// Makes runs_ + 1 rounds and treats round 0 as the warm-up: with runs_ at 5 there are six rounds,
// five of which add to the program's figures.
bool LineEfficiencyBench::measureCase(const Case &item)
{
    item.figure.what = item.what;
    item.raw.what = item.what;
    const std::vector<Exchange> exchanges = exchangesOf(item.operation);
    for (int i = 0; i <= runs_; ++i) {
        if (!measureRun(item, exchanges, i == 0))
            return false;
    }
    return true;
}

bool LineEfficiencyBench::measureRun(const Case &item, const std::vector<Exchange> &exchanges,
                                     bool warmUp)
{
    // The program, then the plain client on the same exchanges: each run's two figures are taken
    // under the same load on the machine. For the identification, where the open and close weigh
    // most, a lock file like QSerialPort's is made and removed right before and right after the
    // program's run, and their mean is that run's lock cost.
    const bool identifying = item.operation == Operation::Identify;
    const std::optional<double> lockBefore = identifying ? LockFileCost::measureMs() : std::nullopt;
    // Cleared just before the program's run and taken before the client's, so that neither earlier
    // bytes nor the client's count as the program's.
    arrivals_.clear();
    const OperationRig::Run result = rig_.run(rig_.paced, item.operation);
    const Arrivals ours = arrivals_.take();
    const std::optional<double> lockAfter = identifying ? LockFileCost::measureMs() : std::nullopt;
    const std::optional<double> lookMs =
        identifying ? LockFileCost::lookMs(QString::fromStdString(rig_.paced.devicePath()))
                    : std::nullopt;
    // Asked before the client runs, because its commands go to the same emulator that the check of
    // the write reads.
    if (!expect(rig_.observer.messages().isEmpty() && item.ended(),
                std::string("paced ") + item.what + " did not end as it should"))
        return false;
    Moment clientStart;
    Moment clientEnd;
    const std::optional<double> rawMs = runRaw(exchanges, item.raw, clientStart, clientEnd);
    const Arrivals theirs = arrivals_.take();
    if (!expect(rawMs.has_value(), "the paced emulator did not answer the plain client"))
        return false;
    // The warm-up has passed the same checks as any other run; only the figures below are left
    // out.
    if (warmUp)
        return true;
    // leastMs() reads these three, so they are set before the ratio is taken. Each run overwrites
    // them, and the report's label shows the last run's counts.
    item.figure.programBytes = result.programBytes;
    item.figure.readerBytes = result.readerBytes;
    item.figure.quietWaits = RawClient::quietWaits(exchanges);
    const double wallMs = result.after.wallMsSince(result.before);
    item.figure.ratio.add(wallMs / leastMs(item.figure));
    // The ratio is taken within the run, 1010 ms against 1000 ms giving 1.01, so a load that slows
    // both sides largely cancels out.
    item.client.ratio.add(wallMs / *rawMs);
    item.client.gaps.add(result.before, result.after, ours, clientStart, clientEnd, theirs);
    if (lockBefore && lockAfter) {
        // With lock costs of 2 and 4 ms the mean is 3 ms; a program run of 303 ms against a client
        // run of 300 ms then counts as 1.0.
        const double lockMs = (*lockBefore + *lockAfter) / 2;
        item.client.lockMs.add(lockMs);
        item.client.ratioLessLock.add((wallMs - lockMs) / *rawMs);
    }
    if (lookMs)
        item.client.lookMs.add(*lookMs);
    // The dump is told by the address of its figure, so its entry in cases() has to refer to
    // dumpLine_ itself.
    if (&item.figure == &dumpLine_)
        addDumpCpu(result);
    // addDumpCpu() returns nothing, so a failure in it is seen only through error_.
    return error_.empty();
}

void LineEfficiencyBench::addDumpCpu(const OperationRig::Run &result)
{
    // The wait box goes when the 256th byte is in: up to there the program takes the dump byte
    // by byte, and the quiet after it is a wait of its own (section 11).
    const std::optional<BenchObserver::Event> replied = rig_.observer.last(Report::WaitBoxClosed);
    if (!expect(replied.has_value(), "the paced dump took no wait box down"))
        return;
    // The divisor for both shares up to the last byte: 3 ms of CPU over 300 ms of wall time is 1%.
    // The whole call below has its own, longer divisor.
    const double replyMs = replied->at.wallMsSince(result.before);
    dumpCpuPercent_.add(kPercent * replied->at.threadCpuMsSince(result.before) / replyMs);
    dumpProcessCpuPercent_.add(kPercent * replied->at.processCpuMsSince(result.before) / replyMs);
    dumpWholeCallCpuPercent_.add(kPercent * result.after.threadCpuMsSince(result.before) /
                                 result.after.wallMsSince(result.before));
}

// The client's commands and the count of quiet waits both come from this list, so it has to follow
// what the program sends for each operation.
std::vector<LineEfficiencyBench::Exchange> LineEfficiencyBench::exchangesOf(Operation operation)
{
    std::vector<Exchange> exchanges;
    const QByteArray data = OperationRig::writeData().toLatin1();
    switch (operation) {
    case Operation::Identify:
        exchanges.push_back({kIdentifyCommand, kIdentifyReplyLength, true, kIdentificationMayGoOn});
        break;
    case Operation::Write:
        for (int address = 0; address < data.size(); ++address) {
            // The cast to uchar keeps a character above 127 positive where char is signed: 0xE9
            // would otherwise go in as -23.
            exchanges.push_back({CommandSet::writeCommand(kWriteLetter, address,
                                                          static_cast<uchar>(data.at(address)))
                                     .toStdString(),
                                 std::size_t(CommandSet::kWriteStatus.limit)});
        }
        break;
    case Operation::Read:
        for (int address = 0; address < CommandSet::kReadCount; ++address) {
            exchanges.push_back(
                {CommandSet::readCommand(kReadLetter, address).toStdString(), kReadReplyLength});
        }
        break;
    case Operation::Dump:
        // Whether a carriage return or its 256th byte ends it, more may follow.
        exchanges.push_back({CommandSet::dumpCommand(kDumpLetter).toStdString(),
                             ReaderSim::kDumpLength, true, true});
        break;
    }
    return exchanges;
}

std::optional<double> LineEfficiencyBench::runRaw(const std::vector<Exchange> &exchanges,
                                                  LineFigure &figure, Moment &start, Moment &end)
{
    ReaderSim &paced = rig_.paced;
    paced.clearReceived();
    // The emulator's count of sent bytes is not reset here, so the client's share is the
    // difference from this value; the received bytes were cleared above.
    const std::size_t sentBefore = paced.bytesSent();
    start = Moment::now();
    // The end of the last reply that the line's quiet followed.
    std::optional<Moment> replied;
    bool answered = true;
    {
        // Opened and closed inside the timing, as the program opens and closes its port.
        RawClient client(paced.devicePath());
        for (const Exchange &exchange : exchanges) {
            // Once a reply is missing, the && skips all later exchanges. A silent line costs one
            // limit of 2 s, not 20 of them, 40 s, for the write.
            answered = answered && client.reply(exchange, kRawLimit);
            // Noted before the wait for quiet, so that the CPU share of the dump ends at its last
            // byte.
            if (exchange.thenQuiet)
                replied = Moment::now();
            answered = answered && client.quietAfter(exchange, kQuiet);
        }
    }
    // Taken after the block, when the client's destructor has run and its close is in the time.
    end = Moment::now();
    if (!answered)
        return std::nullopt;
    figure.programBytes = paced.received().size();
    figure.readerBytes = paced.bytesSent() - sentBefore;
    figure.quietWaits = RawClient::quietWaits(exchanges);
    const double wallMs = end.wallMsSince(start);
    // Added on every answered call, so with runs_ at 5 this holds six samples where the program's
    // figure holds five.
    figure.ratio.add(wallMs / leastMs(figure));
    // Up to the dump's last byte, as for the program: the quiet after it costs a single wake-up.
    if (&figure == &rawDumpLine_ && replied)
        rawDumpCpuPercent_.add(kPercent * replied->threadCpuMsSince(start) /
                               replied->wallMsSince(start));
    return wallMs;
}

// The floor that both sides are measured against. If a byte took 1 ms and the quiet 250 ms, 258
// bytes and one wait would come to 508 ms.
double LineEfficiencyBench::leastMs(const LineFigure &figure)
{
    return double(figure.programBytes + figure.readerBytes) * PacedLine::kByteMs +
           double(figure.quietWaits) * kQuietMs;
}

void LineEfficiencyBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Line efficiency at 9600 baud: wall time / the plain POSIX client's, same "
                  "exchanges, same run");
    const std::pair<const LineFigure *, const ClientFigure *> figures[] = {
        {&identifyLine_, &identifyClient_},
        {&writeLine_, &writeClient_},
        {&readLine_, &readClient_},
        {&dumpLine_, &dumpClient_},
    };
    for (const auto &[line, client] : figures) {
        table.add(lineLabel(line->what, line->programBytes, line->readerBytes, line->quietWaits,
                            leastMs(*line)),
                  "x", client->ratio, T::medianAtMost(kClientRatioTarget, "<= 1.02"),
                  kRatioDecimals);
        // Only the identification has these samples; measureRun() leaves them empty for the other
        // operations.
        if (client == &identifyClient_) {
            table.add("    same, less the lock file's cost in the same run", "x",
                      client->ratioLessLock, T::reference(), kRatioDecimals);
            table.add("    that lock file alone (made, synced, removed)", "ms", client->lockMs,
                      T::reference(), kMsDecimals);
            table.add("    the look before the open alone (lock paths, sessions' terminals)", "ms",
                      client->lookMs, T::reference(), kMsDecimals);
        }
        client->gaps.report(table, "program");
    }
    // Ratios to the line itself, for reference without a target: 1.05 means 5% more than the bytes
    // and the quiet need.
    for (const LineFigure *figure : {&identifyLine_, &writeLine_, &readLine_, &dumpLine_}) {
        table.add("program / least time on the line, " + figure->what, "x", figure->ratio,
                  T::reference(), kRatioDecimals);
    }
    for (const LineFigure *figure :
         {&rawIdentifyLine_, &rawWriteLine_, &rawReadLine_, &rawDumpLine_})
        table.add("plain client / least time on the line, " + figure->what, "x", figure->ratio,
                  T::reference(), kRatioDecimals);
}

// Opens no section, so the caller must have opened the one these rows belong to.
void LineEfficiencyBench::reportDumpCpu(ReportTable &table) const
{
    using T = ReportTable;
    // The only one of the four rows with a target; the others show what the emulator's thread, the
    // wait for quiet or the plain client make of the same dump.
    table.add("per second of wall time, paced dump to its 256th byte", "%", dumpCpuPercent_,
              T::medianBelow(kDumpCpuTargetPercent, "< 1"), kPercentDecimals);
    table.add("same, whole bench process (emulator thread too)", "%", dumpProcessCpuPercent_,
              T::reference(), kPercentDecimals);
    table.add("same, the whole call (the wait for quiet and the close too)", "%",
              dumpWholeCallCpuPercent_, T::reference(), kPercentDecimals);
    table.add("plain POSIX client, per second of wall time, to the 256th byte", "%",
              rawDumpCpuPercent_, T::reference(), kPercentDecimals);
}
