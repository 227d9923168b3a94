/*
 * Runs a reader check round after round on one opened port and reports how it went. run() sets up
 * the signals and the output files before it opens the port; from then on each exchange comes to
 * noteExchange() through the trace fan-out, and runRounds() closes every round in the tally.
 * Afterwards endRounds() prints the summary and settles the status, writeEndFiles() commits the
 * picture and the report, and a signal replaces the status by that of stopped(). round_ and
 * lineLost_ are never reset, so an object is good for one run.
 */
#include "burninrun.h"

#include "checkrun.h"
#include "checktext.h"
#include "exchangetrace.h"
#include "exitstatus.h"
#include "finalcommit.h"
#include "junitreport.h"
#include "programline.h"
#include "signalstop.h"

#include <QBuffer>
#include <unistd.h>

namespace {

// Back to the start of the line, and the rest of it cleared of a longer line before.
const QByteArray kRedrawInPlace = QByteArrayLiteral("\r");
const QByteArray kClearToEnd = QByteArrayLiteral("\x1b[K");
constexpr char kNewline = '\n';

// The newline keeps apart pairs that would read the same when joined, such as "a" with "bc" and
// "ab" with "c".
QString checkKey(const QString &suite, const QString &name)
{
    return suite + QLatin1Char('\n') + name;
}

} // namespace

BurnInRun::BurnInRun(ReaderLink &link, LinkTrace *trace)
    : link_(link), trace_(trace), check_(link_, *this)
{
    // The fan-out takes the place of the caller's trace on the link, so that run() can add a
    // listener of its own beside it.
    traces_.add(trace);
    link_.setTrace(&traces_);
}

BurnInRun::~BurnInRun()
{
    // The link is only borrowed: it must not be left pointing at traces_, which ends with this
    // object.
    link_.setTrace(trace_);
}

int BurnInRun::run(const CheckRequest &check, const BurnInRequest &burnIn,
                   const QString &reportFile, QIODevice &out, QIODevice &err)
{
    // With the CSV on the standard output, everything meant for people goes to err, or the rows
    // would be mixed with round lines.
    const bool logToOut = burnIn.logFile == ExchangeLog::kStandardOutput;
    human_ = logToOut ? &err : &out;
    err_ = &err;
    // A style set beforehand wins. Otherwise the process's own descriptor is asked, whatever
    // devices out and err are.
    if (!style_) {
        const int descriptor = logToOut ? STDERR_FILENO : STDOUT_FILENO;
        style_ =
            ::isatty(descriptor) == 1 ? ProgressMeter::Style::InPlace : ProgressMeter::Style::Lines;
    }
    SignalStop stop;
    if (!stop.start(err))
        return ExitStatus::kFailure;
    // Connected before the port is opened, so that a stop can reach the check during the opening
    // too.
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { check_.stop(); });
    if (!openFiles(burnIn, reportFile))
        return ExitStatus::kFailure;

    const QDateTime startedAt = QDateTime::currentDateTime();
    started_ = Clock::now();
    ExchangeTrace exchanges(started_,
                            [this](const ExchangeRecord &record) { noteExchange(record); });
    // Added before the opening: an exchange made there is logged with round 0 and counted by the
    // tally in round 1. The trace is local to this function, so it has to leave the fan-out before
    // the function returns.
    traces_.add(&exchanges);
    opening_ = true;
    const ReaderCheck::Outcome opened = check_.openPort(check);
    opening_ = false;
    reader_ = opened.reader;
    if (!opened.failed()) {
        runRounds(check, burnIn, stop);
        check_.closePort();
    }
    traces_.remove(&exchanges);

    // Reached after a failed opening as well, so that a report is still written with the opening's
    // result in it.
    int status = endRounds(check, !opened.failed());
    writeEndFiles(opened.checks.value(0), startedAt, status);
    // Looked at only now, once the files are written, so that an output nobody can write to does
    // not cost the picture or the report.
    if (humanFailed_) {
        tell(QStringLiteral("cannot write to standard output: %1").arg(human_->errorString()));
        status = ExitStatus::kFailure;
    }
    return stop.signalNumber() != 0 ? stopped(stop) : status;
}

bool BurnInRun::openFiles(const BurnInRequest &burnIn, const QString &reportFile)
{
    const QList<RegularFileCheck::Port> ports =
        RegularFileCheck::commPorts(link_.device(CommPort::One), link_.device(CommPort::Two));
    report_.path = reportFile;
    plotFile_.path = burnIn.plotFile;
    for (EndFile *end : {&report_, &plotFile_}) {
        // The file pointer stays null for an empty path, and the later steps take that to mean
        // that no such file was asked for.
        if (end->path.isEmpty())
            continue;
        end->file = std::make_unique<OutputFile>(end->path, ports);
        if (!end->file->open()) {
            tell(QStringLiteral("cannot write %1: %2").arg(end->path, end->file->error()));
            return false;
        }
    }
    if (burnIn.logFile.isEmpty())
        return true;
    logPath_ = burnIn.logFile;
    log_.emplace(logPath_, ports);
    if (log_->open())
        return true;
    tell(QStringLiteral("cannot write the log to %1: %2").arg(logPath_, log_->error()));
    return false;
}

void BurnInRun::noteExchange(const ExchangeRecord &record)
{
    // Once set it stays set, whatever later exchanges do.
    lineLost_ = lineLost_ || record.ending == ExchangeRecord::Ending::LineLost;
    tally_.addExchange(record);
    if (log_)
        log_->add(round_, record);
    if (plotFile_.file)
        plot_.add(record);
}

void BurnInRun::runRounds(const CheckRequest &check, const BurnInRequest &burnIn,
                          const SignalStop &stop)
{
    // A round that starts before the time is up is a whole round: the run ends after it.
    const bool timed = burnIn.duration.has_value();
    // Counted from started_, which was taken before the port was opened, so the opening uses up
    // part of the time.
    const Clock::time_point deadline =
        started_ + burnIn.duration.value_or(std::chrono::seconds::zero());
    // A timed run is still bounded, by the most rounds there can be. With neither a number nor a
    // time it is a single round.
    const int rounds = burnIn.rounds.value_or(timed ? BurnInRequest::kMostRounds : 1);
    while (round_ < rounds && stop.signalNumber() == 0 && (!timed || Clock::now() < deadline)) {
        // Raised before the round runs, since noteExchange() logs each exchange under this number.
        // It keeps step with the tally's own number, as each round is ended there once.
        ++round_;
        const ReaderCheck::Outcome outcome = check_.runRound(check);
        const BurnInTally::Round done = tally_.endRound(outcome.checks, outcome.stopped);
        // A round without an identification leaves the last one known for the report.
        if (!outcome.reader.identification.isEmpty())
            reader_.identification = outcome.reader.identification;
        // The tally does not count a stopped round either, so the times in the report belong to
        // the same rounds as its counts.
        if (!outcome.stopped) {
            for (const CheckResult &result : outcome.checks)
                took_[checkKey(result.suite, result.name)] += result.took;
            if (done.failed())
                plot_.addFailedRound(Clock::now() - started_);
        }
        const bool keep = done.failed() || done.stopped;
        // The time left is rounded up and never negative: 12.3 s shows as 13s, and a round that
        // ran past the deadline shows 0s.
        if (timed)
            roundLine(BurnInTally::roundLine(
                          done, std::chrono::ceil<std::chrono::seconds>(
                                    std::max(Clock::duration::zero(), deadline - Clock::now()))),
                      keep);
        else
            roundLine(BurnInTally::roundLine(done, rounds), keep);
        if (log_ && !log_->flush()) {
            logFailed_ = true;
            return;
        }
        unrestored_ = outcome.unrestored;
        // No round after a lost line could reach the reader: each would fail at once.
        lineLost_ = lineLost_ || !link_.isOpen();
        if (outcome.stopped || !unrestored_.isEmpty() || lineLost_)
            return;
    }
}

int BurnInRun::endRounds(const CheckRequest &check, bool opened)
{
    // The last round line may still be open on a terminal; the summary would go on behind it.
    endRoundLines();
    // A port that did not open has said so in its line, and there are no rounds to sum up.
    if (opened)
        print(QLatin1Char('\n') + tally_.summary());
    int status =
        !opened || tally_.anyFailed() || lineLost_ ? ExitStatus::kFailure : ExitStatus::kSuccess;
    if (lineLost_)
        tell(QStringLiteral("the line to the reader was lost in round %1: the run ends there")
                 .arg(round_));
    for (const ReaderCheck::Unrestored &each : unrestored_)
        CheckRun::tellUnrestored(*err_, check.port, link_.device(check.port), each);
    if (!unrestored_.isEmpty())
        tell(QStringLiteral("the run ends at round %1: the next round would take the pattern for "
                            "the original bytes")
                 .arg(round_));
    // After a failed flush the log is not closed here, and the error told is the one it already
    // has.
    if (log_ && (logFailed_ || !log_->close())) {
        tell(QStringLiteral("the log to %1 stopped: %2").arg(logPath_, log_->error()));
        status = ExitStatus::kFailure;
    }
    return status;
}

void BurnInRun::writeEndFiles(const CheckResult &opening, const QDateTime &startedAt, int &status)
{
    // Of the rounds counted, a stop or not: what a burn-in of hours found is not thrown away
    // for the Ctrl-C that ended it. A stop that comes while one is written interrupts its
    // write, and that file is not written.
    if (plotFile_.file) {
        const std::optional<ReplyPlot::Format> format = ReplyPlot::formatOf(plotFile_.path);
        // A path without a known format gives no content, which commit() reports like a picture
        // that could not be drawn.
        commit(plotFile_, format ? plot_.render(*format) : std::nullopt,
               QStringLiteral("the picture"), status);
    }
    if (!report_.file)
        return;
    JUnitReport::BurnIn content;
    content.reader = reader_;
    content.opening = opening;
    content.tally = &tally_;
    // The times go by position, one for each check of the tally in the same order. A check with no
    // time noted gets zero.
    for (const BurnInTally::CheckTally &each : tally_.checks())
        content.took.append(took_.value(checkKey(each.suite, each.name)));
    // Put together in memory first, so that a report that fails halfway never reaches its file.
    QBuffer buffer;
    const bool made =
        buffer.open(QIODevice::WriteOnly) && JUnitReport::writeBurnIn(buffer, content, startedAt);
    commit(report_, made ? std::optional(buffer.data()) : std::nullopt,
           QStringLiteral("the report"), status);
}

// Status is only ever changed to a failure, so a second file that succeeds does not hide the first
// one's error. What is noted in written is what stopped() tells of the file later.
void BurnInRun::commit(EndFile &end, const std::optional<QByteArray> &content, const QString &what,
                       int &status)
{
    if (!content) {
        tell(QStringLiteral("cannot write %1: %2 could not be put together").arg(end.path, what));
        status = ExitStatus::kFailure;
        return;
    }
    end.written = end.file->commit(*content);
    if (!end.written) {
        tell(QStringLiteral("cannot write %1: %2").arg(end.path, end.file->error()));
        status = ExitStatus::kFailure;
    }
}

int BurnInRun::stopped(const SignalStop &stop)
{
    QString text = SignalStop::stoppedBy(stop.signalNumber());
    // Set only when a round was under way; a signal between two rounds names none.
    if (tally_.stoppedRound())
        text += QStringLiteral(" in round %1").arg(*tally_.stoppedRound());
    for (const EndFile *end : {&report_, &plotFile_}) {
        if (end->file)
            text += QStringLiteral("; ") + FinalCommit::fateOf(end->path, end->written);
    }
    tell(text);
    // Bytes left off the card outweigh a stop.
    return unrestored_.isEmpty() ? ExitStatus::stoppedBy(stop.signalNumber())
                                 : ExitStatus::kFailure;
}

void BurnInRun::roundLine(const QString &line, bool keep)
{
    // Here every line is printed as it is, with its own newline, and none is held back.
    if (*style_ == ProgressMeter::Style::Lines) {
        print(line);
        return;
    }
    const ProgressMeter::Clock::time_point now = ProgressMeter::Clock::now();
    // A passed round that comes too soon after the last drawing is held instead, and a newer one
    // replaces it. Lines to be kept are drawn at once.
    if (!keep && lastDrawn_ && now - *lastDrawn_ < ProgressMeter::kRedrawInterval) {
        undrawn_ = line;
        return;
    }
    lastDrawn_ = now;
    undrawn_.clear();
    QString text = line;
    // Takes off the newline that ends each line of the tally, as the next line has to be drawn
    // over this one.
    text.chop(1);
    QByteArray bytes = kRedrawInPlace + text.toUtf8() + kClearToEnd;
    if (keep)
        bytes += kNewline;
    // Remembers that the cursor still stands behind the text, so that endRoundLines() knows to end
    // the line.
    lineOpen_ = !keep;
    if (!humanFailed_ && human_->write(bytes) != bytes.size())
        humanFailed_ = true;
}

void BurnInRun::endRoundLines()
{
    if (!undrawn_.isEmpty()) {
        // Without a last drawing the interval cannot hold the line back again, so the newest round
        // is shown.
        lastDrawn_.reset();
        roundLine(undrawn_, false);
    }
    if (lineOpen_)
        print(QString(QLatin1Char(kNewline)));
    lineOpen_ = false;
}

void BurnInRun::checked(const CheckResult &result)
{
    // A round's checks are counted, not shown one by one; the opening is done once.
    if (opening_)
        print(CheckText::resultLine(result));
}

void BurnInRun::restoringBeforeStop(CommandSet::Device device)
{
    // This can come in the middle of a run of redrawn lines, and the message would otherwise be
    // joined to the open one. The later call in endRounds() then finds nothing left to end.
    endRoundLines();
    tell(QStringLiteral("stopping: the %1 memory's scratch area gets its original bytes back "
                        "first")
             .arg(CommandSet::reader().name(device)));
}

void BurnInRun::print(const QString &text)
{
    // Compared in bytes, since UTF-8 can take more of them than the text has characters. After one
    // short write nothing more is tried.
    const QByteArray bytes = text.toUtf8();
    if (!humanFailed_ && human_->write(bytes) != bytes.size())
        humanFailed_ = true;
}

void BurnInRun::tell(const QString &text)
{
    // The result is dropped because there is no other place to report that err itself failed.
    static_cast<void>(ProgramLine::tell(*err_, text));
}
