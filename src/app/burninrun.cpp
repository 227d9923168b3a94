#include "burninrun.h"

#include "checkrun.h"
#include "checktext.h"
#include "exchangelog.h"
#include "exchangetrace.h"
#include "exitstatus.h"
#include "finalcommit.h"
#include "junitreport.h"
#include "outputfile.h"
#include "programline.h"
#include "replyplot.h"
#include "signalstop.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <memory>
#include <unistd.h>

namespace {

using Clock = Reply::Clock;

// Back to the start of the line, and the rest of it cleared of a longer line before.
const QByteArray kRedrawInPlace = QByteArrayLiteral("\r");
const QByteArray kClearToEnd = QByteArrayLiteral("\x1b[K");
constexpr char kNewline = '\n';

QString checkKey(const CheckResult &check)
{
    return check.suite + QLatin1Char('\n') + check.name;
}

QString checkKey(const BurnInTally::CheckTally &check)
{
    return check.suite + QLatin1Char('\n') + check.name;
}

// A file of the run's end: the picture or the report, made before the first round so that no
// run is made for a file that cannot be written, and given its name at the end.
struct EndFile
{
    QString path;
    std::unique_ptr<OutputFile> file;
    bool written = false;
};

} // namespace

BurnInRun::BurnInRun(ReaderLink &link, LinkTrace *trace)
    : link_(link), trace_(trace), check_(link_, *this)
{
    traces_.add(trace);
    link_.setTrace(&traces_);
}

BurnInRun::~BurnInRun()
{
    link_.setTrace(trace_);
}

int BurnInRun::run(const CheckRequest &check, const BurnInRequest &burnIn,
                   const QString &reportFile, QIODevice &out, QIODevice &err)
{
    const bool logToOut = burnIn.logFile == ExchangeLog::kStandardOutput;
    human_ = logToOut ? &err : &out;
    err_ = &err;
    if (!style_) {
        const int descriptor = logToOut ? STDERR_FILENO : STDOUT_FILENO;
        style_ =
            ::isatty(descriptor) == 1 ? ProgressMeter::Style::InPlace : ProgressMeter::Style::Lines;
    }
    SignalStop stop;
    if (!stop.start(err))
        return ExitStatus::kFailure;
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { check_.stop(); });

    const QList<RegularFileCheck::Port> ports =
        RegularFileCheck::commPorts(link_.device(CommPort::One), link_.device(CommPort::Two));
    EndFile report{reportFile, nullptr};
    EndFile plotFile{burnIn.plotFile, nullptr};
    for (EndFile *end : {&report, &plotFile}) {
        if (end->path.isEmpty())
            continue;
        end->file = std::make_unique<OutputFile>(end->path, ports);
        if (!end->file->open()) {
            tell(QStringLiteral("cannot write %1: %2").arg(end->path, end->file->error()));
            return ExitStatus::kFailure;
        }
    }
    std::optional<ExchangeLog> log;
    if (!burnIn.logFile.isEmpty()) {
        log.emplace(burnIn.logFile, ports);
        if (!log->open()) {
            tell(
                QStringLiteral("cannot write the log to %1: %2").arg(burnIn.logFile, log->error()));
            return ExitStatus::kFailure;
        }
    }

    const QDateTime startedAt = QDateTime::currentDateTime();
    const Clock::time_point started = Clock::now();
    BurnInTally tally;
    ReplyPlot plot;
    int round = 0;
    bool lineLost = false;
    ExchangeTrace exchanges(started, [&](const ExchangeRecord &record) {
        lineLost = lineLost || record.ending == ExchangeRecord::Ending::LineLost;
        tally.addExchange(record);
        if (log)
            log->add(round, record);
        if (plotFile.file)
            plot.add(record);
    });
    traces_.add(&exchanges);

    opening_ = true;
    const ReaderCheck::Outcome opened = check_.openPort(check);
    opening_ = false;
    ReaderCheck::Checked reader = opened.reader;
    QHash<QString, Clock::duration> took;
    QList<ReaderCheck::Unrestored> unrestored;
    bool logFailed = false;
    if (!opened.failed()) {
        // A round that starts before the time is up is a whole round: the run ends after it.
        const bool timed = burnIn.duration.has_value();
        const Clock::time_point deadline =
            started + burnIn.duration.value_or(std::chrono::seconds::zero());
        const int rounds = burnIn.rounds.value_or(timed ? BurnInRequest::kMostRounds : 1);
        while (round < rounds && stop.signalNumber() == 0 && (!timed || Clock::now() < deadline)) {
            ++round;
            const ReaderCheck::Outcome outcome = check_.runRound(check);
            const BurnInTally::Round done = tally.endRound(outcome.checks, outcome.stopped);
            if (!outcome.reader.identification.isEmpty())
                reader.identification = outcome.reader.identification;
            if (!outcome.stopped) {
                for (const CheckResult &result : outcome.checks)
                    took[checkKey(result)] += result.took;
            }
            if (done.failed() && !outcome.stopped)
                plot.addFailedRound(Clock::now() - started);
            if (timed) {
                const auto left = std::chrono::ceil<std::chrono::seconds>(
                    std::max(Clock::duration::zero(), deadline - Clock::now()));
                roundLine(BurnInTally::roundLine(done, left), done.failed() || done.stopped);
            } else {
                roundLine(BurnInTally::roundLine(done, rounds), done.failed() || done.stopped);
            }
            if (log && !log->flush()) {
                logFailed = true;
                break;
            }
            unrestored = outcome.unrestored;
            // No round after a lost line could reach the reader: each would fail at once.
            lineLost = lineLost || !link_.isOpen();
            if (outcome.stopped || !unrestored.isEmpty() || lineLost)
                break;
        }
        check_.closePort();
    }
    traces_.remove(&exchanges);
    endRoundLines();

    // A port that did not open has said so in its line, and there are no rounds to sum up.
    if (!opened.failed())
        print(QLatin1Char('\n') + tally.summary());
    if (lineLost)
        tell(QStringLiteral("the line to the reader was lost in round %1: the run ends there")
                 .arg(round));
    for (const ReaderCheck::Unrestored &each : unrestored)
        tellUnrestored(check, each);
    if (!unrestored.isEmpty())
        tell(QStringLiteral("the run ends at round %1: the next round would take the pattern for "
                            "the original bytes")
                 .arg(round));

    int status = opened.failed() || tally.anyFailed() || lineLost ? ExitStatus::kFailure
                                                                  : ExitStatus::kSuccess;
    if (log) {
        if (logFailed || !log->close()) {
            tell(QStringLiteral("the log to %1 stopped: %2").arg(burnIn.logFile, log->error()));
            status = ExitStatus::kFailure;
        }
    }
    // The picture and the report are of the rounds finished, a stop or not: what a burn-in of
    // hours found is not thrown away for the Ctrl-C that ended it. A stop that comes while one
    // is written interrupts its write, and that file is not written.
    const auto commit = [&](EndFile &end, const std::optional<QByteArray> &content,
                            const QString &what) {
        if (!end.file)
            return;
        if (!content) {
            tell(QStringLiteral("cannot write %1: %2 could not be put together")
                     .arg(end.path, what));
            status = ExitStatus::kFailure;
            return;
        }
        end.written = end.file->commit(*content);
        if (!end.written) {
            tell(QStringLiteral("cannot write %1: %2").arg(end.path, end.file->error()));
            status = ExitStatus::kFailure;
        }
    };
    if (plotFile.file) {
        const std::optional<ReplyPlot::Format> format = ReplyPlot::formatOf(plotFile.path);
        commit(plotFile, format ? plot.render(*format) : std::nullopt,
               QStringLiteral("the picture"));
    }
    if (report.file) {
        JUnitReport::BurnIn content;
        content.reader = reader;
        content.opening = opened.checks.value(0);
        content.tally = &tally;
        for (const BurnInTally::CheckTally &each : tally.checks())
            content.took.append(took.value(checkKey(each)));
        QBuffer buffer;
        const bool made = buffer.open(QIODevice::WriteOnly) &&
                          JUnitReport::writeBurnIn(buffer, content, startedAt);
        commit(report, made ? std::optional(buffer.data()) : std::nullopt,
               QStringLiteral("the report"));
    }
    if (humanFailed_) {
        tell(QStringLiteral("cannot write to standard output: %1").arg(human_->errorString()));
        status = ExitStatus::kFailure;
    }
    if (stop.signalNumber() != 0) {
        QString text = SignalStop::stoppedBy(stop.signalNumber());
        if (tally.stoppedRound())
            text += QStringLiteral(" in round %1").arg(*tally.stoppedRound());
        for (const EndFile *end : {&report, &plotFile}) {
            if (end->file)
                text += QStringLiteral("; ") + FinalCommit::fateOf(end->path, end->written);
        }
        tell(text);
        // Bytes left off the card outweigh a stop.
        return unrestored.isEmpty() ? ExitStatus::stoppedBy(stop.signalNumber())
                                    : ExitStatus::kFailure;
    }
    return status;
}

void BurnInRun::roundLine(const QString &line, bool keep)
{
    if (*style_ == ProgressMeter::Style::Lines) {
        print(line);
        return;
    }
    const ProgressMeter::Clock::time_point now = ProgressMeter::Clock::now();
    if (!keep && lastDrawn_ && now - *lastDrawn_ < ProgressMeter::kRedrawInterval) {
        undrawn_ = line;
        return;
    }
    lastDrawn_ = now;
    undrawn_.clear();
    QString text = line;
    text.chop(1);
    QByteArray bytes = kRedrawInPlace + text.toUtf8() + kClearToEnd;
    if (keep)
        bytes += kNewline;
    lineOpen_ = !keep;
    if (!humanFailed_ && human_->write(bytes) != bytes.size())
        humanFailed_ = true;
}

void BurnInRun::endRoundLines()
{
    if (!undrawn_.isEmpty()) {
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
    endRoundLines();
    tell(QStringLiteral("stopping: the %1 memory's scratch area gets its original bytes back "
                        "first")
             .arg(CommandSet::reader().name(device)));
}

void BurnInRun::tellUnrestored(const CheckRequest &request,
                               const ReaderCheck::Unrestored &unrestored)
{
    const QString memory = CommandSet::reader().name(unrestored.device);
    tell(QStringLiteral("THE %1 MEMORY DOES NOT HOLD ITS ORIGINAL BYTES: the check wrote its "
                        "pattern from address %2 on and could not put them all back. They were, "
                        "by decimal address:")
             .arg(memory)
             .arg(unrestored.from));
    static_cast<void>(
        err_->write(CheckRun::addressedHex(unrestored.from, unrestored.original).toUtf8()));
    tell(QStringLiteral("to put them back: %1")
             .arg(CheckRun::restoreCommand(request.port, link_.device(request.port), unrestored)));
}

void BurnInRun::print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (!humanFailed_ && human_->write(bytes) != bytes.size())
        humanFailed_ = true;
}

void BurnInRun::tell(const QString &text)
{
    static_cast<void>(ProgramLine::tell(*err_, text));
}
