/*
 * Runs the reader check's burn-in as a child process, times it and follows its memory. measure()
 * checks the round count, looks for the option in the program's help, then makes the paced runs
 * and the one memory run, stopping at the first failure. Both kinds go through runProgram(), which
 * fills a Rounds from the lines the child prints. In a paced run the plain client then repeats the
 * exchanges and must match the program's commands and byte counts before a figure is added.
 * report() tells skipped sections by missing_, pacedRuns_ and memoryRoundsRun_.
 */
#include "burninbench.h"

#include "checkbench.h"
#include "checkrequest.h"
#include "childprocess.h"
#include "commandset.h"
#include "exchangetrace.h"
#include "moment.h"
#include "pacedline.h"
#include "processprobe.h"
#include "reporttable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The program runs headless: it draws its picture without a display.
const std::vector<std::string> kHeadless = {"QT_QPA_PLATFORM=offscreen"};
// Used twice: searched for in the program's help and passed as the option itself.
const std::string kRepeatOption = "--repeat";
// A round's line, as the program prints one a round when its output is not a terminal.
const std::string kRoundLine = "round ";
// A round line without this text counts as a failed round.
const std::string kPassed = "  PASS  ";
// A round of the check takes about 2 s on the paced line and 1.5 s at full speed, most of it the
// waits for the line to go quiet; a program that says nothing for this long is stuck. Its help
// comes at once.
constexpr std::chrono::milliseconds kRoundLimit = 30s;
constexpr std::chrono::milliseconds kHelpLimit = 10s;
constexpr std::chrono::milliseconds kRawLimit = 2s;
// In fractional milliseconds, so that it can be multiplied and added to the line time without
// rounding.
constexpr double kQuietMs =
    std::chrono::duration<double, std::milli>(CommandSet::kReplyTail.timeout).count();
// The first rounds of the memory's run, left out of its growth: the program's heap and Qt's
// caches settle in them, in steps of a few pages over the first two hundred and fifty or so.
// Half the run, and never fewer than this.
constexpr int kLeastWarmUp = 10;
constexpr int kWarmUpShare = 2;
// Rounds after them for a slope: the last one's memory may not be read.
constexpr int kLeastSettled = 2;
constexpr char kNewline = '\n';
// A read waits for its status, then for its byte: two rows in the log.
constexpr std::size_t kRepliesPerRead = 2;
constexpr char kSvgStart[] = "<?xml";

constexpr double kRatioTarget = 1.02;
constexpr double kGrowthTargetMb = 2.0;
constexpr double kKbPerMb = 1024.0;
constexpr double kMsPerSecond = 1000.0;
constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 1;
constexpr int kMbDecimals = 2;
constexpr int kSecondsDecimals = 3;
constexpr CommPort kPort = CommPort::One;

double mb(long kb)
{
    return double(kb) / kKbPerMb;
}

// The least-squares slope of the values over their positions.
double slope(const std::vector<long> &values)
{
    const double n = double(values.size());
    const double meanX = (n - 1) / 2;
    const double meanY = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double covariance = 0;
    double variance = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        covariance += (double(i) - meanX) * (double(values[i]) - meanY);
        variance += (double(i) - meanX) * (double(i) - meanX);
    }
    // A single value has no variance; it gives 0 instead of a division by zero.
    return variance > 0 ? covariance / variance : 0.0;
}

// Counts newline characters, so a last line without one is not counted. A file that cannot be
// opened gives 0, which never equals the expected count, as that includes the header.
std::size_t linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<std::size_t>(file.readAll().count(kNewline));
}

bool startsWith(const QString &path, const QByteArray &start)
{
    QFile file(path);
    // A file shorter than start yields fewer bytes and so compares unequal.
    return file.open(QIODevice::ReadOnly) && file.read(start.size()) == start;
}

} // namespace

// The paced emulator only gets its options here; measure() starts it, and only when paced runs are
// asked for.
BurnInBench::BurnInBench(int pacedRuns, int memoryRounds, std::string program)
    : pacedRuns_(pacedRuns), memoryRounds_(memoryRounds), program_(std::move(program)),
      paced_(PacedLine::options())
{}

// False means the help could not be run. A program without the option still gives true, with the
// reason in missing_, because that is not a failure of the bench.
bool BurnInBench::hasBurnIn()
{
    ChildProcess help;
    if (!help.start(program_, {"--help"}, kHeadless, error_))
        return false;
    bool found = false;
    // Reads on after a hit; the found || part keeps a later line from undoing it.
    while (const std::optional<std::string> line = help.readLine(kHelpLimit))
        found = found || line->find(kRepeatOption) != std::string::npos;
    help.wait();
    if (!found)
        missing_ = program_ + " has no " + kRepeatOption +
                   ": this build of it has no burn-in, so its rows are left out";
    return true;
}

bool BurnInBench::measure()
{
    // Asked for before anything is run, so that a run of minutes is not lost to it.
    memoryWarmUp_ = std::max(kLeastWarmUp, memoryRounds_ / kWarmUpShare);
    // With 20 rounds the warm-up is max(10, 10) = 10 and 12 are needed, so it goes ahead; with 11
    // the warm-up is still 10 and the run is refused. Zero rounds skips the memory run and passes.
    if (!expect(memoryRounds_ == 0 || memoryRounds_ >= memoryWarmUp_ + kLeastSettled,
                "the memory's run needs " + std::to_string(kLeastSettled) +
                    " rounds or more after its " + std::to_string(memoryWarmUp_) + " to warm up"))
        return false;
    if (!hasBurnIn())
        return false;
    if (!missing_.empty()) {
        std::cerr << "zem-bench: " << missing_ << "\n";
        return true;
    }
    if (pacedRuns_ > 0) {
        // If start() has already put a reason in error_, expect() keeps that one; the text here
        // only fills an empty error_.
        if (!expect(paced_.start(&error_), "the paced emulator did not start"))
            return false;
        // With no scratch area set, the list holds only the identification, the dumps and the
        // reads, the same for every round.
        CheckRequest plain;
        plain.port = kPort;
        if (!measurePaced(CheckBench::exchangesOf(plain, paced_)))
            return false;
    }
    return memoryRounds_ == 0 || measureMemory();
}

bool BurnInBench::measurePaced(const std::vector<Exchange> &round)
{
    exchangesPerRound_ = round.size();
    std::vector<Exchange> all;
    for (int i = 0; i < kPacedRounds; ++i)
        all.insert(all.end(), round.begin(), round.end());
    // Counted over all the rounds together, since the copies in the list each bring their own
    // waits.
    const double quietMs = double(RawClient::quietWaits(all)) * kQuietMs;
    // The rounds warm up the program as they go: a run of them is not repeated to warm it up.
    for (int run = 0; run < pacedRuns_; ++run) {
        paced_.clearReceived();
        // The sent count is used as a difference, so each side's share is what was added since its
        // own start.
        std::size_t sentBefore = paced_.bytesSent();
        Rounds seen;
        double cpuMs = 0;
        const Moment start = Moment::now();
        // The time taken around this call covers the whole process, from its start until it has
        // been waited for.
        if (!runProgram(paced_.devicePath(), kPacedRounds, {}, seen, cpuMs))
            return false;
        const Moment end = Moment::now();
        // Copied before clearReceived() below, because the client's commands are compared with
        // them afterwards.
        const std::vector<std::string> commands = paced_.commands();
        programBytes_ = paced_.received().size();
        readerBytes_ = paced_.bytesSent() - sentBefore;

        paced_.clearReceived();
        sentBefore = paced_.bytesSent();
        const Moment clientStart = Moment::now();
        if (!runClient(all))
            return false;
        const Moment clientEnd = Moment::now();
        // The ratios mean something only if both sides put the same traffic on the line, so
        // commands and bytes in both directions must agree before any sample is added.
        if (!expect(paced_.commands() == commands && commands.size() == all.size() &&
                        paced_.received().size() == programBytes_ &&
                        paced_.bytesSent() - sentBefore == readerBytes_,
                    "the plain client's exchanges are not the burn-in's"))
            return false;

        // The time neither side can avoid: the bytes in both directions plus the quiet waits.
        // Taking it off both leaves their own costs. With a line time of 900 ms, 1020 ms for the
        // program and 1000 ms for the client, the whole ratio is 1.02 but the overhead ratio is
        // 120 / 100 = 1.2.
        const double lineMs = double(programBytes_ + readerBytes_) * PacedLine::kByteMs + quietMs;
        const double wallMs = end.wallMsSince(start);
        const double clientMs = clientEnd.wallMsSince(clientStart);
        ratio_.add(wallMs / clientMs);
        overheadRatio_.add((wallMs - lineMs) / (clientMs - lineMs));
        programOverheadMs_.add(wallMs - lineMs);
        clientOverheadMs_.add(clientMs - lineMs);
        programCpuMsPerRound_.add(cpuMs / kPacedRounds);
    }
    return true;
}

bool BurnInBench::measureMemory()
{
    // A ReaderSim with default options, apart from paced_, so the long run does not wait on line
    // speed.
    ReaderSim instant;
    if (!expect(instant.start(&error_), "the emulator did not start"))
        return false;
    // Lives until the method returns, so the files are still there for the checks below;
    // QTemporaryDir then removes them.
    const QTemporaryDir folder;
    if (!expect(folder.isValid(), "no temporary folder for the burn-in's files"))
        return false;
    const QString log = folder.filePath(QStringLiteral("exchanges.csv"));
    const QString plot = folder.filePath(QStringLiteral("replies.svg"));
    const QString junit = folder.filePath(QStringLiteral("report.xml"));
    Rounds seen;
    double cpuMs = 0;
    if (!runProgram(instant.devicePath(), memoryRounds_,
                    {"--log", log.toStdString(), "--plot", plot.toStdString(), "--report",
                     junit.toStdString()},
                    seen, cpuMs))
        return false;
    // Every command of every round made, and every reply waited for in the log, under its
    // header; the picture and the report written.
    CheckRequest plain;
    plain.port = kPort;
    const std::vector<Exchange> round = CheckBench::exchangesOf(plain, instant);
    std::size_t replies = 0;
    for (const Exchange &exchange : round) {
        const auto command = ExchangeTrace::commandOf(QByteArray::fromStdString(exchange.command));
        // A command that is not a read, or is not recognised, counts as one reply.
        replies += command && command->kind == ReplyTimes::Kind::ReadStatus ? kRepliesPerRead : 1;
    }
    const auto rounds = static_cast<std::size_t>(memoryRounds_);
    // The header adds one line: 10 rounds of 20 replies must leave 201. The exchange list comes
    // from CheckBench, so the program is held to the same sequence the paced run uses.
    if (!expect(instant.commands().size() == rounds * round.size() &&
                    linesIn(log) == rounds * replies + 1 && startsWith(plot, kSvgStart) &&
                    QFile::exists(junit),
                "the burn-in did not make every round's exchanges, or did not leave its log, "
                "its picture and its report"))
        return false;

    // The program may have ended before its last round's line was read.
    if (!expect(seen.residentKb.size() + 1 >= rounds,
                "the resident memory of " + program_ + " could not be read after every round"))
        return false;

    memoryRoundsRun_ = memoryRounds_;
    const auto settled = [&](const std::vector<long> &kb) {
        // Index 0 is round 1, so the warm-up's last round is the first value kept and serves as
        // the baseline. With 500 rounds and a warm-up of 250 it keeps index 249 onwards. The
        // checks on the round count and on the readings leave at least two values even when one is
        // absent.
        return std::vector<long>(kb.begin() + memoryWarmUp_ - 1, kb.end());
    };
    const std::vector<long> resident = settled(seen.residentKb);
    warmResidentMb_.add(mb(resident.front()));
    growthMb_.add(mb(resident.back() - resident.front()));
    // Kilobytes a round, scaled to 10,000 rounds whatever number was run, then turned into
    // megabytes.
    projectedGrowthMb_.add(slope(resident) * kMemoryRoundsAbout / kKbPerMb);
    lastResidentMb_.add(mb(resident.back()));
    const std::vector<long> anonymous = settled(seen.anonymousKb);
    anonymousWarmMb_.add(mb(anonymous.front()));
    anonymousGrowthMb_.add(mb(anonymous.back() - anonymous.front()));
    anonymousProjectedMb_.add(slope(anonymous) * kMemoryRoundsAbout / kKbPerMb);
    // The mean over the rounds after the warm-up: the end of the last round less the end of the
    // warm-up's last, divided by the rounds between them. Start-up is left out this way.
    const double roundMs =
        (seen.roundEndMs.back() - seen.roundEndMs.at(std::size_t(memoryWarmUp_ - 1))) /
        double(memoryRounds_ - memoryWarmUp_);
    roundSeconds_.add(roundMs / kMsPerSecond);
    return true;
}

bool BurnInBench::runProgram(const std::string &device, int rounds,
                             const std::vector<std::string> &more, Rounds &seen, double &cpuMs)
{
    std::vector<std::string> arguments = {"--port1", device, "--check-reader", kRepeatOption,
                                          std::to_string(rounds)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ChildProcess child;
    if (!child.start(program_, arguments, kHeadless, error_))
        return false;
    const ProcessProbe probe(child.pid());
    const Moment start = Moment::now();
    std::string failedLine;
    // The limit applies to each line and not to the whole run, so a long run is fine as long as it
    // keeps printing.
    while (const std::optional<std::string> line = child.readLine(kRoundLimit)) {
        // rfind() from position 0 matches only at the start of the line; other output is skipped.
        if (line->rfind(kRoundLine, 0) != 0)
            continue;
        // The first failed line is kept for the message, and the loop goes on counting.
        if (line->find(kPassed) == std::string::npos && failedLine.empty())
            failedLine = *line;
        // Counts every round line, failed ones too; failedLine is what tells them apart at the
        // end.
        ++seen.passed;
        seen.roundEndMs.push_back(Moment::now().wallMsSince(start));
        const std::optional<long> resident = probe.residentKb();
        const std::optional<long> anonymous = probe.anonymousKb();
        // Both or neither, so that the same index in the two lists is the same round.
        if (resident && anonymous) {
            seen.residentKb.push_back(*resident);
            seen.anonymousKb.push_back(*anonymous);
        }
        // Nothing after the last round's line is needed, so the loop does not wait for more
        // output.
        if (seen.passed == rounds)
            break;
    }
    const ChildProcess::Exit exit = child.wait();
    cpuMs = exit.cpuMs;
    const std::string ended =
        exit.status ? "exited with " + std::to_string(*exit.status) : std::string("was killed");
    // The failed round is tested first because expect() keeps the first reason, and it says more
    // than the count. A program that printed every round must still exit with 0; one without a
    // status was killed.
    return expect(failedLine.empty(), program_ + " had a round that did not pass: " + failedLine) &&
           expect(seen.passed == rounds && exit.status == 0,
                  program_ + " passed " + std::to_string(seen.passed) + " of " +
                      std::to_string(rounds) + " rounds of the check and " + ended);
}

bool BurnInBench::runClient(const std::vector<Exchange> &exchanges)
{
    // Opened once and closed once around the whole run, as the burn-in opens its port.
    RawClient client(paced_.devicePath());
    // Stops at the first exchange that fails, so a silent emulator costs one limit and not one per
    // exchange.
    return expect(std::all_of(exchanges.begin(), exchanges.end(),
                              [&](const Exchange &exchange) {
                                  return client.make(exchange, kRawLimit,
                                                     CommandSet::kReplyTail.timeout);
                              }),
                  "the paced emulator did not answer the plain client");
}

void BurnInBench::report(ReportTable &table) const
{
    using T = ReportTable;
    const std::string paced = "The burn-in at 9600 baud: zem-cardtest --check-reader --repeat " +
                              std::to_string(kPacedRounds) +
                              " / the plain POSIX client, same exchanges";
    const std::string memory = "The burn-in's resident memory at full speed, with --log, --plot "
                               "and --report";
    // Both sections still appear, each with the reason, so their absence is not mistaken for a
    // bench that never ran.
    if (!missing_.empty()) {
        table.section(paced + ": left out");
        table.note(missing_);
        table.section(memory + ": left out");
        table.note(missing_);
        return;
    }
    if (pacedRuns_ == 0) {
        table.section(paced + ": left out (--burn-in-runs 0)");
    } else {
        table.section(paced);
        // The one paced row with a target; the rows under it are for reference and show where a
        // high ratio comes from.
        table.add(std::to_string(kPacedRounds) + " x " + std::to_string(exchangesPerRound_) +
                      " exchanges, " + std::to_string(programBytes_) + " out + " +
                      std::to_string(readerBytes_) + " in, whole process",
                  "x", ratio_, T::medianAtMost(kRatioTarget, "<= 1.02"), kRatioDecimals);
        table.add("    own overhead (wall - line time), program / client", "x", overheadRatio_,
                  T::reference(), kRatioDecimals);
        table.add("    program's wall time - line time", "ms", programOverheadMs_, T::reference(),
                  kMsDecimals);
        table.add("    plain client's wall time - line time", "ms", clientOverheadMs_,
                  T::reference(), kMsDecimals);
        // One decimal more than the wall times, as this is a figure for a single round.
        table.add("    CPU time of the program per round, start-up included", "ms",
                  programCpuMsPerRound_, T::reference(), kMsDecimals + 1);
    }
    if (memoryRoundsRun_ == 0) {
        table.section(memory + ": left out (--burn-in-rounds 0)");
        return;
    }
    table.section(memory + ": " + std::to_string(memoryRoundsRun_) + " rounds, one run");
    const std::string warm = "round " + std::to_string(memoryWarmUp_);
    // The slope is what is judged, since it stands for 10,000 rounds; the measured growth below
    // covers only the rounds that were run.
    table.add("growth over 10,000 rounds, by the slope after " + warm, "MB", projectedGrowthMb_,
              T::allAtMost(kGrowthTargetMb, "< 2"), kMbDecimals);
    table.add("growth measured from " + warm + " to the last", "MB", growthMb_, T::reference(),
              kMbDecimals);
    table.add("resident memory at " + warm, "MB", warmResidentMb_, T::reference(), kMbDecimals);
    table.add("resident memory at the last round read", "MB", lastResidentMb_, T::reference(),
              kMbDecimals);
    table.add("    of it the program's own (RssAnon), by the slope", "MB", anonymousProjectedMb_,
              T::reference(), kMbDecimals);
    table.add("    of it the program's own, measured", "MB", anonymousGrowthMb_, T::reference(),
              kMbDecimals);
    table.add("    of it the program's own, at " + warm, "MB", anonymousWarmMb_, T::reference(),
              kMbDecimals);
    table.add("wall time per round", "s", roundSeconds_, T::reference(), kSecondsDecimals);
}
