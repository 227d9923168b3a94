#include "scriptedrun.h"

#include "carriagereturnwatch.h"
#include "resulttext.h"
#include "signalstop.h"
#include "tracefanout.h"

#include <QCoreApplication>

namespace {

using Operation = ScriptRequest::Operation;

constexpr char kNewline = '\n';
constexpr char kSeparator = ' ';

} // namespace

ScriptedRun::ScriptedRun(const QString &port1Device, const QString &port2Device, LinkTrace *trace)
    : trace_(trace), operations_(link_, *this)
{
    link_.setDevice(CommPort::One, port1Device);
    link_.setDevice(CommPort::Two, port2Device);
    // The result first: the wait for a reply's tail to end comes after it.
    link_.setTailOnClose(ReaderLink::TailOnClose::WaitLater);
}

int ScriptedRun::run(const ScriptRequest &request, QIODevice &out, QIODevice &err)
{
    SignalStop stop;
    QString error;
    if (!stop.start(&error)) {
        static_cast<void>(tell(err, QStringLiteral("cannot catch Ctrl-C: %1").arg(error)));
        return kFailure;
    }
    // The wait under way ends, and with it the operation, which sends nothing more.
    QObject::connect(&stop, &SignalStop::stopAsked, &link_, &ReaderLink::abortWait);
    int status = runAndTell(request, out, err, stop);
    const bool stoppedAlready = stop.signalNumber() != 0;
    // Only now does the line go quiet and the port close; the program exits after that, so that
    // nothing the reader still sends is left for the next run to take as its answer.
    const ReaderLink::SetAside rest = link_.finishClose();
    // A stop in that wait for quiet comes after the result: still a stop.
    if (!stoppedAlready && stop.signalNumber() != 0)
        status = stopped(stop.signalNumber(), QString(), err);
    // The result stands, as the window's would: only what follows it never ended.
    else if (rest.stillSending)
        static_cast<void>(tell(err, LinkTrace::kStillSendingText));
    return status;
}

int ScriptedRun::stopped(int signalNumber, const QString &where, QIODevice &err)
{
    QString text = QStringLiteral("stopped by %1").arg(SignalStop::nameOf(signalNumber));
    if (!where.isEmpty())
        text += QStringLiteral(": ") + where;
    static_cast<void>(tell(err, text));
    return SignalStop::exitStatus(signalNumber);
}

int ScriptedRun::runAndTell(const ScriptRequest &request, QIODevice &out, QIODevice &err,
                            const SignalStop &stop)
{
    const CarriageReturnWatch::Watch watched =
        request.operation == Operation::Read   ? CarriageReturnWatch::Watch::ReadData
        : request.operation == Operation::Dump ? CarriageReturnWatch::Watch::Dump
                                               : CarriageReturnWatch::Watch::Nothing;
    CarriageReturnWatch watch(watched);
    TraceFanOut traces;
    traces.add(&watch);
    traces.add(trace_);
    link_.setTrace(&traces);
    // A stop that came before anything was sent leaves the reader alone.
    if (stop.signalNumber() == 0)
        operate(request);
    link_.setTrace(trace_);

    // The stop, not the wait it ended, is what ended the run: the operation's message would put
    // it on the reader. Where the operation got to is said, and no result.
    if (stop.signalNumber() != 0) {
        const QString where = messages_.isEmpty() ? QString() : messages_.constFirst().detail;
        return stopped(stop.signalNumber(), where, err);
    }

    // Output that cannot be written is a failure like any other.
    bool written = true;
    for (const QString &warning : watch.warnings())
        written = tell(err, warning) && written;

    // A failure already: a message that cannot be written changes nothing more.
    if (!messages_.isEmpty()) {
        bool usage = false;
        for (const Message &message : messages_) {
            static_cast<void>(err.write(message.text.toUtf8() + kNewline));
            if (!message.detail.isEmpty())
                static_cast<void>(err.write(message.detail.toUtf8() + kNewline));
            usage = usage || refusesUsage(message.text);
        }
        return usage ? kUsageError : kFailure;
    }

    if (request.operation != Operation::Write) {
        const QByteArray text = shown(request, result_);
        if (out.write(text) != text.size()) {
            static_cast<void>(
                tell(err, QStringLiteral("cannot write the result to standard output: %1")
                              .arg(out.errorString())));
            return kFailure;
        }
    }
    return written ? kSuccess : kFailure;
}

void ScriptedRun::operate(const ScriptRequest &request)
{
    // One port and one memory, as the window always has them selected.
    OperationRequest asked;
    asked.port = request.port;
    asked.device = request.device;
    asked.address = request.address;
    asked.data = request.data;
    data_ = request.data;
    result_.clear();
    operations_.run(request.operation, asked);
}

bool ScriptedRun::refusesUsage(const QString &message)
{
    // The refusals of what was given before the port is opened: on a command line they are
    // bad usage, not a failure of the reader.
    for (const QString *refusal :
         {&CommandSet::kInsertAddress, &CommandSet::kWriteAddressRange,
          &CommandSet::kReadAddressRange, &CommandSet::kWriteTooLong, &CommandSet::kNotOneByte}) {
        if (message == *refusal)
            return true;
    }
    return false;
}

bool ScriptedRun::tell(QIODevice &err, const QString &text)
{
    const QByteArray line =
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text).toUtf8() + kNewline;
    return err.write(line) == line.size();
}

QByteArray ScriptedRun::shown(const ScriptRequest &request, const QByteArray &bytes)
{
    if (request.hex)
        return request.operation == Operation::Dump ? ResultText::hexDump(bytes) : hex(bytes);
    // Raw bytes are the result and nothing else, for a file of them.
    if (request.raw)
        return bytes;
    return ResultText::text(bytes) + kNewline;
}

QByteArray ScriptedRun::hex(const QByteArray &bytes)
{
    return bytes.toHex(kSeparator).toUpper() + kNewline;
}

void ScriptedRun::identificationShown(const QByteArray &identification)
{
    result_ = identification;
}

void ScriptedRun::readCleared()
{
    result_.clear();
}

void ScriptedRun::bytesRead(const QByteArray &bytes)
{
    result_ += bytes;
}

void ScriptedRun::dumpCleared()
{
    result_.clear();
}

void ScriptedRun::rowsShown(const QList<QByteArray> &rows)
{
    result_ = rows.join();
}

void ScriptedRun::message(const QString &text, const QString &detail)
{
    messages_.append({text, detail});
}

QString ScriptedRun::howToChooseDevice(CommPort port) const
{
    return QStringLiteral("Give another with --port%1 DEVICE.").arg(CommPorts::number(port));
}

QString ScriptedRun::dataAsItStands() const
{
    return data_;
}
