#include "readerlink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <utility>

namespace {

// One character taken at a time: each one restarts the time-out.
constexpr qint64 kCharactersPerTake = 1;
constexpr char kCarriageReturn = '\r';

} // namespace

ReaderLink::ReaderLink(QObject *parent)
    : QObject(parent), serial_(new SerialControl(this)), timer_(new QTimer(this)),
      settlingQuiet_(new QTimer(this))
{
    serial_->setObjectName(QStringLiteral("comm1"));
    timer_->setObjectName(QStringLiteral("Timer1"));
    // A coarse timer may fire up to 5% late, which would stretch every per-character time-out.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ReaderLink::onTick);
    connect(serial_, &SerialControl::sent, this, &ReaderLink::traceSent);
    settlingQuiet_->setSingleShot(true);
    connect(settlingQuiet_, &QTimer::timeout, this, &ReaderLink::onSettlingQuiet);
    connect(serial_, &SerialControl::bytesArrived, this, &ReaderLink::onSettlingBytes);
    connect(serial_, &SerialControl::lineLost, this, &ReaderLink::onSettlingQuiet);
}

void ReaderLink::setDevice(CommPort port, const QString &device)
{
    serial_->setDevice(port, device);
}

QString ReaderLink::device(CommPort port) const
{
    return serial_->device(port);
}

bool ReaderLink::open(CommPort port)
{
    // The same line, still open while the last reply's rest is set aside: the operation starts
    // at once, and its first command waits for the quiet as any command after such a reply.
    if (settling_ && serial_->isOpen() && !serial_->isLineLost() && port == openPort_ &&
        serial_->device(port) == openDevice_) {
        stopSettling();
        closeLeft_ = false;
        aborted_ = false;
        anyCommandSent_ = false;
        error_.clear();
        if (trace_)
            trace_->opened(port, serial_->device(port), QString());
        return true;
    }
    // A close left for later ends before anything else uses the line.
    finishClose();
    const bool opened = serial_->open(port);
    error_ = serial_->error();
    if (opened) {
        aborted_ = false;
        openPort_ = port;
        openDevice_ = serial_->device(port);
    }
    anyCommandSent_ = false;
    // A fresh open starts with an empty line: nothing of an earlier reply can still come on it.
    tail_.reset();
    if (trace_)
        trace_->opened(port, serial_->device(port), error_);
    return opened;
}

ReaderLink::SetAside ReaderLink::close()
{
    if (tail_ && tailOnClose_ != TailOnClose::WaitNow && serial_->isOpen()) {
        closeLeft_ = true;
        if (tailOnClose_ == TailOnClose::InBackground)
            startSettling();
        return SetAside();
    }
    return closeNow();
}

ReaderLink::SetAside ReaderLink::finishClose()
{
    if (!closeLeft_)
        return SetAside();
    // What the background has not set aside yet is waited for here, in one piece with it.
    stopSettling();
    return closeNow();
}

void ReaderLink::startSettling()
{
    settling_ = true;
    settlingCutOff_ = false;
    setAsideSoFar_.clear();
    settlingSince_ = Reply::Clock::now();
    settlingQuiet_->start(tail_->quiet);
    // What came before the close is taken as it would be from the event loop.
    onSettlingBytes();
}

void ReaderLink::stopSettling()
{
    settling_ = false;
    settlingQuiet_->stop();
}

void ReaderLink::onSettlingBytes()
{
    if (!settling_ || !tail_)
        return;
    const qint64 room = tail_->mostBytes - setAsideSoFar_.size();
    const QByteArray bytes = serial_->take(std::min(serial_->bytesWaiting(), room));
    if (bytes.isEmpty())
        return;
    setAsideSoFar_ += bytes;
    // A reader still sending at the most bytes or the longest time never stops: the close goes
    // ahead, as it would in the foreground.
    if (setAsideSoFar_.size() >= tail_->mostBytes ||
        Reply::Clock::now() - settlingSince_ >= tail_->longest) {
        settlingCutOff_ = true;
        onSettlingQuiet();
        return;
    }
    settlingQuiet_->start(tail_->quiet);
}

void ReaderLink::onSettlingQuiet()
{
    if (!settling_)
        return;
    stopSettling();
    // The tail is over: what was set aside is traced by setAsideTail(), which has nothing more
    // to wait for.
    tail_->mostBytes = static_cast<int>(setAsideSoFar_.size());
    emit settled(closeNow());
}

ReaderLink::SetAside ReaderLink::closeNow()
{
    closeLeft_ = false;
    // Closed while the reader still sends, the port would leave the rest in the system's
    // buffers or on the wire, for whatever opens the port next to take as its answer.
    const SetAside rest = setAsideTail();
    serial_->close();
    if (trace_)
        trace_->closed();
    return rest;
}

void ReaderLink::setTailOnClose(TailOnClose when)
{
    tailOnClose_ = when;
}

QString ReaderLink::openedPath() const
{
    return serial_->openedPath();
}

bool ReaderLink::isOpen() const
{
    return serial_->isOpen();
}

QByteArray ReaderLink::clearInput()
{
    // The rest of the last reply is no stray answer: it is set aside as it comes, until quiet.
    // The trace tells of it; what the caller may make of it, it asked for with setAsideTail().
    static_cast<void>(setAsideTail());
    const QByteArray thrown = serial_->clearInput();
    if (!thrown.isEmpty() && trace_)
        trace_->thrownAway(thrown);
    return thrown;
}

bool ReaderLink::send(const QByteArray &bytes)
{
    // What the reader still sends of the last reply would be taken for this command's answer.
    // The trace tells of it, as above.
    static_cast<void>(setAsideTail());
    // The reply times count from here, as the command is handed over: no answer can come
    // sooner, however long the hand-over itself is held up on a busy machine.
    const Reply::Clock::time_point handedOver = Reply::Clock::now();
    if (!serial_->send(bytes))
        return false;
    anyCommandSent_ = true;
    sentAt_ = handedOver;
    return true;
}

Reply ReaderLink::unsent()
{
    Reply reply;
    reply.end = Reply::End::LineLost;
    return traced(reply);
}

Reply ReaderLink::receive(int limit, std::chrono::milliseconds timeout)
{
    return traced(collect(limit, timeout, Framing::EndsAtCarriageReturn));
}

Reply ReaderLink::receiveExactly(int count, std::chrono::milliseconds timeout)
{
    return traced(collect(count, timeout, Framing::CountOnly));
}

void ReaderLink::replyMayGoOn(int mostBytes, std::chrono::milliseconds quiet,
                              std::chrono::milliseconds longest)
{
    tail_ = Tail{mostBytes, quiet, longest};
}

ReaderLink::SetAside ReaderLink::setAsideTail()
{
    if (!tail_)
        return SetAside();
    const Tail tail = *tail_;
    tail_.reset();
    SetAside result;
    // Taken in the background before an operation took the port as it was.
    result.bytes = std::exchange(setAsideSoFar_, QByteArray());
    result.stillSending = std::exchange(settlingCutOff_, false);
    if (serial_->isOpen() && !result.stillSending) {
        // Every byte is the rest of the reply whatever it is: a carriage return ends nothing.
        const int room = tail.mostBytes - static_cast<int>(result.bytes.size());
        if (room > 0) {
            bool cutOff = false;
            const Reply rest = collect(room, tail.quiet, Framing::CountOnly,
                                       Reply::Clock::now() + tail.longest, &cutOff);
            result.bytes += rest.bytes;
            // Quiet, a lost line and a stop end the wait with the reader done or gone; the most
            // bytes or the longest time with it still sending.
            result.stillSending = cutOff || rest.end == Reply::End::CharacterLimit;
        }
    }
    if (trace_ && serial_->isOpen()) {
        trace_->setAside(result.bytes);
        if (result.stillSending)
            trace_->stillSending();
    }
    return result;
}

Reply ReaderLink::collect(int limit, std::chrono::milliseconds timeout, Framing framing,
                          Reply::Clock::time_point deadline, bool *cutOff)
{
    timer_->setInterval(timeout);
    Reply reply;

    for (;;) {
        // A fresh wait for the next character.
        ticks_ = 0;
        timer_->start();

        for (;;) {
            // Handle what is pending (ticks, painting, clicks). When nothing can end the wait
            // yet, sleep until the next event arrives: serial data, a tick or a window event.
            const bool nothingToDo = serial_->bytesWaiting() == 0 && !waitIsOver();
            QCoreApplication::processEvents(nothingToDo ? QEventLoop::WaitForMoreEvents
                                                        : QEventLoop::AllEvents);
            if (aborted_) {
                timer_->stop();
                reply.end = Reply::End::Aborted;
                return reply;
            }

            if (serial_->bytesWaiting() > 0) {
                const QByteArray received = serial_->take(kCharactersPerTake);
                if (received.isEmpty())
                    continue;
                timer_->stop();
                if (trace_)
                    trace_->receiving(received);
                const Reply::Clock::time_point takenAt = Reply::Clock::now();
                reply.lastByteAfter = takenAt - sentAt_;
                if (!reply.firstByteAfter)
                    reply.firstByteAfter = reply.lastByteAfter;
                if (framing == Framing::EndsAtCarriageReturn && received.at(0) == kCarriageReturn) {
                    reply.end = Reply::End::CarriageReturn;
                    return reply;
                }
                reply.bytes += received;
                if (reply.bytes.size() == limit) {
                    reply.end = Reply::End::CharacterLimit;
                    return reply;
                }
                // A line that drips bytes never goes quiet: only the clock ends its wait.
                if (deadline != kNoDeadline && takenAt >= deadline) {
                    reply.end = Reply::End::TimeOut;
                    if (cutOff)
                        *cutOff = true;
                    return reply;
                }
                break; // next character
            }

            if (waitIsOver()) {
                timer_->stop();
                reply.end = whyWaitIsOver();
                return reply;
            }
        }
    }
}

void ReaderLink::onTick()
{
    ++ticks_;
}

void ReaderLink::abortWait()
{
    aborted_ = true;
}

void ReaderLink::setTrace(LinkTrace *trace)
{
    trace_ = trace;
}

void ReaderLink::operationStarted(const QString &operation)
{
    if (trace_)
        trace_->operationStarted(operation);
}

void ReaderLink::traceSent(const QByteArray &bytes)
{
    if (trace_)
        trace_->sent(bytes);
}

Reply ReaderLink::traced(const Reply &reply)
{
    if (trace_) {
        // Every byte taken from the line, the carriage return that ended the reply included.
        QByteArray taken = reply.bytes;
        if (reply.end == Reply::End::CarriageReturn)
            taken += kCarriageReturn;
        trace_->replied(taken, reply.end);
    }
    return reply;
}

bool ReaderLink::waitIsOver() const
{
    // Two ticks may land in one pass when the loop was held up, so any count from 1 on ends it.
    return ticks_ >= 1 || serial_->isLineLost() || aborted_;
}

Reply::End ReaderLink::whyWaitIsOver() const
{
    if (aborted_)
        return Reply::End::Aborted;
    if (serial_->isLineLost())
        return Reply::End::LineLost;
    return Reply::End::TimeOut;
}
