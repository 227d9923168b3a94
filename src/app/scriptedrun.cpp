#include "scriptedrun.h"

#include "carriagereturnwatch.h"
#include "exitstatus.h"
#include "programline.h"
#include "resulttext.h"
#include "signalstop.h"
#include "tracefanout.h"

namespace {

using Operation = ScriptRequest::Operation;

constexpr char kNewline = '\n';
constexpr char kSeparator = ' ';

} // namespace

ScriptedRun::ScriptedRun(ReaderLink &link, LinkTrace *trace)
    : link_(link), trace_(trace), operations_(link_, *this)
{
    // The result first: the wait for a reply's tail to end comes after it.
    link_.setTailOnClose(ReaderLink::TailOnClose::WaitLater);
}

int ScriptedRun::run(const ScriptRequest &request, QIODevice &out, QIODevice &err)
{
    SignalStop stop;
    if (!stop.start(err))
        return ExitStatus::kFailure;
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
        static_cast<void>(ProgramLine::tell(err, LinkTrace::kStillSendingText));
    return status;
}

int ScriptedRun::stopped(int signalNumber, const QString &where, QIODevice &err)
{
    QString text = SignalStop::stoppedBy(signalNumber);
    if (!where.isEmpty())
        text += QStringLiteral(": ") + where;
    static_cast<void>(ProgramLine::tell(err, text));
    return ExitStatus::stoppedBy(signalNumber);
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
        written = ProgramLine::tell(err, warning) && written;

    if (!messages_.isEmpty())
        return tellMessages(err);

    if (request.operation != Operation::Write) {
        const QByteArray text = shown(request, result_);
        if (out.write(text) != text.size()) {
            static_cast<void>(ProgramLine::tell(
                err, QStringLiteral("cannot write the result to standard output: %1")
                         .arg(out.errorString())));
            return ExitStatus::kFailure;
        }
    }
    return written ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

int ScriptedRun::tellMessages(QIODevice &err) const
{
    // A failure already: a message that cannot be written changes nothing more. A refusal of
    // what was given outweighs the rest.
    int status = ExitStatus::kFailure;
    for (const Message &message : messages_) {
        static_cast<void>(err.write(message.text.toUtf8() + kNewline));
        if (!message.detail.isEmpty())
            static_cast<void>(err.write(message.detail.toUtf8() + kNewline));
        if (ExitStatus::of(message.kind) == ExitStatus::kUsageError)
            status = ExitStatus::kUsageError;
    }
    return status;
}

void ScriptedRun::operate(const ScriptRequest &request)
{
    data_ = request.asked.data;
    result_.clear();
    operations_.run(request.operation, request.asked);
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

void ScriptedRun::message(MessageKind kind, const QString &text, const QString &detail)
{
    messages_.append({kind, text, detail});
}

QString ScriptedRun::howToChooseDevice(CommPort port) const
{
    return QStringLiteral("Give another with --port%1 DEVICE.").arg(CommPorts::number(port));
}

QString ScriptedRun::dataAsItStands() const
{
    return data_;
}
