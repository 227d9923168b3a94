#include "checkrun.h"

#include "checktext.h"
#include "finalcommit.h"
#include "junitreport.h"
#include "outputfile.h"
#include "signalstop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <memory>

namespace {

constexpr int kBytesPerLine = 16;
constexpr char kHexSeparator = ' ';

// A word the shell takes as it stands, or the word in single quotes.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

CheckRun::CheckRun(const QString &port1Device, const QString &port2Device, LinkTrace *trace)
    : check_(link_, *this)
{
    link_.setDevice(CommPort::One, port1Device);
    link_.setDevice(CommPort::Two, port2Device);
    link_.setTrace(trace);
}

CheckRun::~CheckRun() = default;

int CheckRun::run(const CheckRequest &request, const QString &reportFile, QIODevice &out,
                  QIODevice &err)
{
    out_ = &out;
    err_ = &err;
    SignalStop stop;
    QString error;
    if (!stop.start(&error)) {
        tell(QStringLiteral("cannot catch Ctrl-C: %1").arg(error));
        return kFailure;
    }
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { check_.stop(); });

    // The report's file is made before the reader is asked for anything, so that a check is not
    // run for a report that cannot be written; it takes the name only once it is whole.
    std::unique_ptr<OutputFile> report;
    if (!reportFile.isEmpty()) {
        report = std::make_unique<OutputFile>(
            reportFile,
            RegularFileCheck::commPorts(link_.device(CommPort::One), link_.device(CommPort::Two)));
        if (!report->open()) {
            tell(QStringLiteral("cannot write %1: %2").arg(reportFile, report->error()));
            return kFailure;
        }
    }

    const QDateTime started = QDateTime::currentDateTime();
    const ReaderCheck::Outcome outcome = check_.run(request);

    if (!outcome.stopped) {
        print(QLatin1Char('\n') + CheckText::timeTable(outcome.times) + QLatin1Char('\n') +
              CheckText::summary(outcome.checks));
    }
    for (const ReaderCheck::Unrestored &unrestored : outcome.unrestored)
        tellUnrestored(request, unrestored);

    int status = outcome.failed() ? kFailure : kSuccess;
    // Bytes left off the card outweigh a stop.
    const auto stoppedStatus = [&outcome](int signalNumber) {
        return outcome.unrestored.isEmpty() ? SignalStop::exitStatus(signalNumber) : kFailure;
    };
    if (outcome.stopped) {
        QString text = QStringLiteral("stopped by %1").arg(SignalStop::nameOf(stop.signalNumber()));
        if (report)
            text += QStringLiteral("; ") + FinalCommit::fateOf(reportFile, false);
        tell(text);
        return stoppedStatus(stop.signalNumber());
    }
    if (report) {
        QBuffer content;
        // In memory first: the file is written in one go, and every byte of it checked.
        if (!content.open(QIODevice::WriteOnly) || !JUnitReport::write(content, outcome, started)) {
            tell(QStringLiteral("cannot write %1: the report could not be put together: %2")
                     .arg(reportFile, content.errorString()));
            status = kFailure;
        } else {
            const FinalCommit::Outcome committed =
                FinalCommit::commit(*report, content.data(), stop);
            if (committed.stopSignal != 0) {
                tell(QStringLiteral("stopped by %1; %2")
                         .arg(SignalStop::nameOf(committed.stopSignal),
                              FinalCommit::fateOf(reportFile, committed.written)));
                return stoppedStatus(committed.stopSignal);
            }
            if (!committed.written) {
                tell(QStringLiteral("cannot write %1: %2").arg(reportFile, report->error()));
                status = kFailure;
            }
        }
    }
    if (outFailed_) {
        tell(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        status = kFailure;
    }
    // After the last check and the report, when nothing was left for the stop to interrupt:
    // still a stop.
    if (stop.signalNumber() != 0) {
        tell(QStringLiteral("stopped by %1").arg(SignalStop::nameOf(stop.signalNumber())));
        return stoppedStatus(stop.signalNumber());
    }
    return status;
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

void CheckRun::tellUnrestored(const CheckRequest &request,
                              const ReaderCheck::Unrestored &unrestored)
{
    const QString memory = CommandSet::reader().name(unrestored.device);
    tell(QStringLiteral("THE %1 MEMORY DOES NOT HOLD ITS ORIGINAL BYTES: the check wrote its "
                        "pattern from address %2 on and could not put them all back. They were, "
                        "by decimal address:")
             .arg(memory)
             .arg(unrestored.from));
    static_cast<void>(err_->write(addressedHex(unrestored.from, unrestored.original).toUtf8()));
    tell(QStringLiteral("to put them back: %1")
             .arg(restoreCommand(request.port, link_.device(request.port), unrestored)));
}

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
    const QByteArray bytes = text.toUtf8();
    if (!outFailed_ && out_->write(bytes) != bytes.size())
        outFailed_ = true;
}

void CheckRun::tell(const QString &text)
{
    static_cast<void>(err_->write(
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n'))
            .toUtf8()));
}
