#include "checkbench.h"

#include "arrivallog.h"
#include "commandset.h"
#include "lockfilecost.h"
#include "pacedline.h"
#include "rawclient.h"
#include "reporttable.h"

#include <QCoreApplication>
#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>

namespace {

using Access = CommandSet::Access;
using Device = CommandSet::Device;

constexpr CommPort kPort = CommPort::One;

// A scratch area every memory has, clear of the first addresses the reads look at; the length
// is the one the command line takes by default.
constexpr int kScratchFrom = 100;
constexpr int kScratchLength = CheckRequest::kDefaultScratchLength;

constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.limit + CommandSet::kReadData.limit;
constexpr std::size_t kWriteReplyLength = CommandSet::kWriteStatus.limit;
constexpr std::size_t kIdentifyReplyLength = CommandSet::kIdentifyReply.limit;
constexpr std::size_t kDumpReplyLength = CommandSet::kDumpReply.limit;
constexpr char kCarriageReturn = '\r';
constexpr double kQuietMs =
    std::chrono::duration<double, std::milli>(CommandSet::kReplyTail.timeout).count();
// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

// Targets.
constexpr double kRatioTarget = 1.02;
// The check's own cost over the line may be half as much again as the least a client pays: it
// opens and closes the port through QSerialPort (its lock file among it) and runs each
// exchange through Qt's event loop, which the plain client does not (see the README).
constexpr double kOverheadRatioTarget = 1.5;

constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 3;

ReaderSim::Memory simMemory(Device device)
{
    switch (device) {
    case Device::Card8:
        return ReaderSim::Memory::Card8;
    case Device::Card16:
        return ReaderSim::Memory::Card16;
    case Device::IntEprom:
        return ReaderSim::Memory::IntEprom;
    }
    Q_UNREACHABLE();
}

std::string label(const std::string &what, std::size_t exchanges, std::size_t out, std::size_t in)
{
    std::ostringstream text;
    text << what << ": " << exchanges << " exchanges, " << out << " out + " << in
         << " in = " << std::fixed << std::setprecision(0) << double(out + in) * PacedLine::kByteMs
         << " ms";
    return text.str();
}

} // namespace

CheckBench::CheckBench(int runs) : runs_(runs), paced_(PacedLine::options()), check_(link_, *this)
{}

bool CheckBench::measure()
{
    if (!PacedLine::start(paced_, link_, kPort, error_))
        return false;
    const ArrivalLog::Listening listening(arrivals_, paced_);

    CheckRequest plain;
    plain.port = kPort;
    plain_.what = "no scratch area";
    measureScenario(plain, plain_);

    CheckRequest scratch = plain;
    scratch.scratch = CheckRequest::Scratch{kScratchFrom, kScratchLength};
    // On every memory, as --scratch without --device asks.
    scratch_.what = "scratch of " + std::to_string(kScratchLength) + " x " +
                    std::to_string(CommandSet::reader().devices().size());
    if (error_.empty())
        measureScenario(scratch, scratch_);
    return error_.empty();
}

std::vector<CheckBench::Exchange> CheckBench::exchangesOf(const CheckRequest &request,
                                                          const ReaderSim &sim)
{
    const CommandSet &reader = CommandSet::reader();
    std::vector<Exchange> exchanges;
    exchanges.push_back({CommandSet::identifyCommand().toStdString(), kIdentifyReplyLength, true});
    for (const CommandSet::DeviceEntry &entry : reader.devices()) {
        exchanges.push_back(
            {CommandSet::dumpCommand(reader.letter(Access::Dump, entry.device)).toStdString(),
             kDumpReplyLength, true, true});
        const char letter = reader.letter(Access::Read, entry.device);
        // A check of reads ends with the line quiet, so that no answer sent twice or late is
        // taken for the next check's: the client waits for the same quiet.
        for (int i = 0; i < CommandSet::kReadCount; ++i)
            exchanges.push_back(
                {CommandSet::readCommand(letter, CommandSet::kLowestAddress + i).toStdString(),
                 kReadReplyLength, false, i == CommandSet::kReadCount - 1});
    }
    if (!request.scratch)
        return exchanges;

    const int from = request.scratch->from;
    const int length = request.scratch->length;
    const QByteArray pattern = ReaderCheck::scratchPattern(length);
    for (const CommandSet::DeviceEntry &entry : reader.devices()) {
        const char readLetter = reader.letter(Access::Read, entry.device);
        const char writeLetter = reader.letter(Access::Write, entry.device);
        const std::vector<std::uint8_t> memory = sim.memory(simMemory(entry.device));
        // The scratch check and the restore each end with the quiet, after their last read.
        const auto readAll = [&](bool endsCheck) {
            for (int address = from; address < from + length; ++address)
                exchanges.push_back({CommandSet::readCommand(readLetter, address).toStdString(),
                                     kReadReplyLength, false,
                                     endsCheck && address == from + length - 1});
        };
        const auto writeAll = [&](const auto &byteAt) {
            for (int address = from; address < from + length; ++address)
                exchanges.push_back(
                    {CommandSet::writeCommand(writeLetter, address, byteAt(address)).toStdString(),
                     kWriteReplyLength, false});
        };
        // The bytes there, the pattern written and read back, the bytes written back and read.
        readAll(false);
        writeAll([&](int address) { return static_cast<uchar>(pattern.at(address - from)); });
        readAll(true);
        writeAll([&](int address) {
            return static_cast<uchar>(memory.at(static_cast<std::size_t>(address)));
        });
        readAll(true);
    }
    return exchanges;
}

bool CheckBench::runRaw(const std::vector<Exchange> &exchanges)
{
    // Opened once and closed once around the whole run, as the check opens and closes its port.
    RawClient client(paced_.devicePath());
    return std::all_of(exchanges.begin(), exchanges.end(), [&](const Exchange &exchange) {
        return client.make(exchange, kRawLimit, CommandSet::kReplyTail.timeout);
    });
}

void CheckBench::measureScenario(const CheckRequest &request, Figure &figure)
{
    // A carriage return in the first bytes of a memory would end the check's dump early, and its
    // exchanges would no longer be the client's.
    std::vector<std::vector<std::uint8_t>> before;
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        before.push_back(paced_.memory(simMemory(entry.device)));
        const auto dumped = before.back().begin() + kDumpReplyLength;
        if (!expect(std::find(before.back().begin(), dumped, kCarriageReturn) == dumped,
                    "a memory of the emulator holds a carriage return where it is dumped"))
            return;
    }
    const std::vector<Exchange> exchanges = exchangesOf(request, paced_);
    const auto memoryAsBefore = [&] {
        std::size_t i = 0;
        for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
            if (paced_.memory(simMemory(entry.device)) != before.at(i++))
                return false;
        }
        return true;
    };

    for (int i = 0; i <= runs_; ++i) {
        // The check, then the plain client on the same exchanges: each run's two figures are
        // taken under the same load on the machine.
        RunPair pair;
        if (!runCheck(request, figure.what, pair) ||
            !expect(memoryAsBefore(), figure.what + " did not pass, or left a "
                                                    "memory changed"))
            return;
        const std::vector<std::string> commands = paced_.commands();
        if (!runClient(exchanges, pair))
            return;
        if (!expect(paced_.commands() == commands && commands.size() == exchanges.size() &&
                        paced_.received().size() == pair.programBytes &&
                        pair.clientReaderBytes == pair.readerBytes && memoryAsBefore() &&
                        pair.ours.size() == exchanges.size() &&
                        pair.theirs.size() == exchanges.size(),
                    "the plain client's exchanges are not the check's for " + figure.what))
            return;
        if (i > 0) // the first is the warm-up
            addRun(figure, pair, exchanges);
    }
}

bool CheckBench::runCheck(const CheckRequest &request, const std::string &what, RunPair &pair)
{
    checksNotPassed_ = 0;
    paced_.clearReceived();
    // Only this run's commands count.
    arrivals_.take();
    const std::size_t sentBefore = paced_.bytesSent();
    // The check opens and closes its port once: a lock file like QSerialPort's, made right
    // before and right after it, shows what the check's own lock file cost in that run.
    const std::optional<double> lockBefore = LockFileCost::measureMs();
    pair.start = Moment::now();
    const ReaderCheck::Outcome outcome = check_.run(request);
    pair.end = Moment::now();
    pair.ours = arrivals_.take();
    const std::optional<double> lockAfter = LockFileCost::measureMs();
    if (lockBefore && lockAfter)
        pair.lockMs = (*lockBefore + *lockAfter) / 2;
    pair.programBytes = paced_.received().size();
    pair.readerBytes = paced_.bytesSent() - sentBefore;
    // What the command line's event loop would handle once the check is over.
    QCoreApplication::processEvents();
    return expect(!outcome.failed() && !outcome.stopped && checksNotPassed_ == 0,
                  what + " did not pass, or left a memory changed");
}

bool CheckBench::runClient(const std::vector<Exchange> &exchanges, RunPair &pair)
{
    paced_.clearReceived();
    const std::size_t sentBefore = paced_.bytesSent();
    pair.clientStart = Moment::now();
    const bool answered = runRaw(exchanges);
    pair.clientEnd = Moment::now();
    pair.theirs = arrivals_.take();
    pair.clientReaderBytes = paced_.bytesSent() - sentBefore;
    return expect(answered, "the paced emulator did not answer the plain client");
}

void CheckBench::addRun(Figure &figure, const RunPair &pair, const std::vector<Exchange> &exchanges)
{
    figure.exchanges = exchanges.size();
    figure.programBytes = pair.programBytes;
    figure.readerBytes = pair.readerBytes;
    // The line time, and the silence both wait for after each dump: neither is overhead.
    const double lineMs = double(pair.programBytes + pair.readerBytes) * PacedLine::kByteMs +
                          double(RawClient::quietWaits(exchanges)) * kQuietMs;
    const double wallMs = pair.end.wallMsSince(pair.start);
    const double clientMs = pair.clientEnd.wallMsSince(pair.clientStart);
    figure.ratio.add(wallMs / clientMs);
    figure.overheadMs.add(wallMs - lineMs);
    figure.clientOverheadMs.add(clientMs - lineMs);
    figure.overheadRatio.add((wallMs - lineMs) / (clientMs - lineMs));
    if (pair.lockMs) {
        figure.lockMs.add(*pair.lockMs);
        figure.overheadRatioLessLock.add((wallMs - lineMs - *pair.lockMs) / (clientMs - lineMs));
    }
    figure.threadCpuMs.add(pair.end.threadCpuMsSince(pair.start));
    figure.clientCpuMs.add(pair.clientEnd.threadCpuMsSince(pair.clientStart));
    figure.gaps.add(pair.start, pair.end, pair.ours, pair.clientStart, pair.clientEnd, pair.theirs);
}

void CheckBench::checked(const CheckResult &result)
{
    if (result.verdict != CheckResult::Verdict::Pass)
        ++checksNotPassed_;
}

void CheckBench::restoringBeforeStop(CommandSet::Device) {}

void CheckBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Reader check at 9600 baud: the check / the plain POSIX client, same exchanges, "
                  "same run");
    for (const Figure *figure : {&plain_, &scratch_}) {
        table.add(label(figure->what, figure->exchanges, figure->programBytes, figure->readerBytes),
                  "x", figure->ratio, T::medianAtMost(kRatioTarget, "<= 1.02"), kRatioDecimals);
        table.add("    own overhead (wall - line time), check / client", "x", figure->overheadRatio,
                  T::medianAtMost(kOverheadRatioTarget, "<= 1.5"), kRatioDecimals);
        table.add("    same, less the lock file's cost in the same run", "x",
                  figure->overheadRatioLessLock, T::reference(), kRatioDecimals);
        table.add("    that lock file alone (made, synced, removed)", "ms", figure->lockMs,
                  T::reference(), kMsDecimals);
        table.add("    check's wall time - line time", "ms", figure->overheadMs, T::reference(),
                  kMsDecimals);
        table.add("    plain client's wall time - line time", "ms", figure->clientOverheadMs,
                  T::reference(), kMsDecimals);
        figure->gaps.report(table, "check");
        table.add("    CPU time of the program's thread per check", "ms", figure->threadCpuMs,
                  T::reference(), kMsDecimals);
        table.add("    CPU time of the plain client per run", "ms", figure->clientCpuMs,
                  T::reference(), kMsDecimals);
    }
}
