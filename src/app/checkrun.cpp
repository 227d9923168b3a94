/*
 * Runs a reader check from start to exit status, with results on one device and messages on the
 * other. run() arms the signal handling, opens the report, and hands control to check_, which
 * calls back into checked() and restoringBeforeStop() as it goes. Afterwards come the table and
 * summary, the bytes that could not be put back, and the report. A failure on the way mostly just
 * changes the status, so that the later steps still run, while a stop returns early with a status
 * from stoppedStatus().
 */
#include "checkrun.h"

#include "checktext.h"
#include "exitstatus.h"
#include "junitreport.h"
#include "programline.h"
#include "signalstop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>

namespace {

constexpr int kBytesPerLine = 16;
constexpr char kHexSeparator = ' ';

// A word the shell takes as it stands, or the word in single quotes.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    // At least one character has to match, so an empty word is quoted too and stays a word of its
    // own.
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Nothing can be escaped within single quotes, so each quote closes them, adds an escaped one
    // and opens them again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

// check_ is built from link_ and so has to stay declared after it. It also takes this object as
// its observer.
CheckRun::CheckRun(ReaderLink &link) : link_(link), check_(link_, *this) {}

CheckRun::~CheckRun() = default;

int CheckRun::run(const CheckRequest &request, const QString &reportFile, QIODevice &out,
                  QIODevice &err)
{
    // Set before anything else, since tell(), print() and the calls back from check_ go through
    // these pointers.
    out_ = &out;
    err_ = &err;
    SignalStop stop;
    if (!stop.start(err))
        return ExitStatus::kFailure;
    // The connection ends with stop when run() returns, so no later signal reaches check_ through
    // it.
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { check_.stop(); });

    // The report's file is made before the reader is asked for anything, so that a check is not
    // run for a report that cannot be written; it takes the name only once it is whole.
    std::optional<FinalCommit> report;
    if (!reportFile.isEmpty()) {
        report.emplace(reportFile, RegularFileCheck::commPorts(link_.device(CommPort::One),
                                                               link_.device(CommPort::Two)));
        if (!report->open(err))
            return ExitStatus::kFailure;
    }

    const QDateTime started = QDateTime::currentDateTime();
    const ReaderCheck::Outcome outcome = check_.run(request);

    // A stopped run has figures for only part of its checks, so it gets no table or summary; the
    // lines of the checks that ended are already out.
    if (!outcome.stopped) {
        print(QLatin1Char('\n') + CheckText::timeTable(outcome.times) + QLatin1Char('\n') +
              CheckText::summary(outcome.checks));
    }
    // Done before the return for a stop below, because a stopped run can leave bytes unrestored as
    // well.
    for (const ReaderCheck::Unrestored &unrestored : outcome.unrestored)
        tellUnrestored(err, request.port, link_.device(request.port), unrestored);

    if (outcome.stopped) {
        // The report was opened but never committed, hence false for written.
        tell(report ? report->stoppedText({false, stop.signalNumber()})
                    : SignalStop::stoppedBy(stop.signalNumber()));
        return stoppedStatus(outcome, stop.signalNumber());
    }
    int status = outcome.failed() ? ExitStatus::kFailure : ExitStatus::kSuccess;
    if (report) {
        // Only a stop gives a value here; a report that failed changes status and lets the run go
        // on.
        if (const std::optional<int> stopped = writeReport(*report, outcome, started, stop, status))
            return *stopped;
    }
    // Looked at only now, so that a broken standard output does not cost the user the report.
    if (outFailed_) {
        tell(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        status = ExitStatus::kFailure;
    }
    // After the last check and the report, when nothing was left for the stop to interrupt:
    // still a stop.
    if (stop.signalNumber() != 0) {
        tell(SignalStop::stoppedBy(stop.signalNumber()));
        return stoppedStatus(outcome, stop.signalNumber());
    }
    return status;
}

std::optional<int> CheckRun::writeReport(FinalCommit &report, const ReaderCheck::Outcome &outcome,
                                         const QDateTime &started, const SignalStop &stop,
                                         int &status)
{
    QBuffer content;
    // In memory first: the file is written in one go, and every byte of it checked.
    if (!content.open(QIODevice::WriteOnly) || !JUnitReport::write(content, outcome, started)) {
        // Both texts go into one arg() call, so a %2 within the path is not taken for a place to
        // fill.
        tell(QStringLiteral("cannot write %1: the report could not be put together: %2")
                 .arg(report.path(), content.errorString()));
        status = ExitStatus::kFailure;
        return std::nullopt;
    }
    const FinalCommit::Outcome committed = report.commit(content.data(), stop, *err_);
    if (committed.stopSignal != 0) {
        tell(report.stoppedText(committed));
        return stoppedStatus(outcome, committed.stopSignal);
    }
    if (!committed.written)
        status = ExitStatus::kFailure;
    return std::nullopt;
}

// With signal 2 and nothing unrestored the status is ExitStatus::stoppedBy(2); with one unrestored
// area it is kFailure, whatever the signal.
int CheckRun::stoppedStatus(const ReaderCheck::Outcome &outcome, int signalNumber)
{
    return outcome.unrestored.isEmpty() ? ExitStatus::stoppedBy(signalNumber)
                                        : ExitStatus::kFailure;
}

void CheckRun::checked(const CheckResult &result)
{
    print(CheckText::resultLine(result));
}

void CheckRun::restoringBeforeStop(CommandSet::Device device)
{
    tell(QStringLiteral("stopping: the %1 memory's scratch area gets its original bytes back "
                        "first")
             .arg(CommandSet::reader().name(device)));
}

void CheckRun::tellUnrestored(QIODevice &err, CommPort port, const QString &device,
                              const ReaderCheck::Unrestored &unrestored)
{
    const QString memory = CommandSet::reader().name(unrestored.device);
    static_cast<void>(ProgramLine::tell(
        err, QStringLiteral("THE %1 MEMORY DOES NOT HOLD ITS ORIGINAL BYTES: the check wrote its "
                            "pattern from address %2 on and could not put them all back. They "
                            "were, by decimal address:")
                 .arg(memory)
                 .arg(unrestored.from)));
    static_cast<void>(err.write(addressedHex(unrestored.from, unrestored.original).toUtf8()));
    static_cast<void>(ProgramLine::tell(
        err, QStringLiteral("to put them back: %1").arg(restoreCommand(port, device, unrestored))));
}

// The device is tied to its port first and the port chosen after, as in --port1 /dev/ttyS0 --port
// 1. The hex has spaces between its bytes, so shellWord() quotes it into a single word.
QString CheckRun::restoreCommand(CommPort port, const QString &device,
                                 const ReaderCheck::Unrestored &unrestored)
{
    const QStringList words = {
        QCoreApplication::applicationName(),
        QStringLiteral("--port%1").arg(CommPorts::number(port)),
        shellWord(device),
        QStringLiteral("--port"),
        QString::number(CommPorts::number(port)),
        QStringLiteral("--device"),
        CommandSet::reader().name(unrestored.device),
        QStringLiteral("--write-hex"),
        QString::number(unrestored.from),
        shellWord(QString::fromLatin1(unrestored.original.toHex(kHexSeparator).toUpper()))};
    return words.join(QLatin1Char(' '));
}

QString CheckRun::addressedHex(int from, const QByteArray &bytes)
{
    QString text;
    // The last address is the widest and sets the column: 20 bytes from 96 on end at 115, so 96 is
    // padded to three characters and the second line starts at 112 with the 4 bytes left.
    const int width = static_cast<int>(QString::number(from + bytes.size() - 1).size());
    for (qsizetype i = 0; i < bytes.size(); i += kBytesPerLine) {
        text += QStringLiteral("  %1: %2\n")
                    .arg(QString::number(from + i).rightJustified(width),
                         QString::fromLatin1(
                             bytes.mid(i, kBytesPerLine).toHex(kHexSeparator).toUpper()));
    }
    return text;
}

void CheckRun::print(const QString &text)
{
    // Compared in bytes, not characters, and a short write counts as a failure. After the first
    // one nothing more is written, so the output has no gap in its middle.
    const QByteArray bytes = text.toUtf8();
    if (!outFailed_ && out_->write(bytes) != bytes.size())
        outFailed_ = true;
}

void CheckRun::tell(const QString &text)
{
    // Told as the run fails or stops: its exit status says so even where err cannot be written.
    static_cast<void>(ProgramLine::tell(*err_, text));
}
