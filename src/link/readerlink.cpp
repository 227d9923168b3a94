#include "readerlink.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {

// One character taken at a time: each one restarts the time-out.
constexpr qint64 kCharactersPerTake = 1;
constexpr char kCarriageReturn = '\r';

} // namespace

ReaderLink::ReaderLink(QObject *parent) : QObject(parent), serial_(this), timer_(this)
{
    serial_.setObjectName(QStringLiteral("comm1"));
    timer_.setObjectName(QStringLiteral("Timer1"));
    connect(&timer_, &IntervalTimer::tick, this, &ReaderLink::onTick);
    connect(&serial_, &SerialControl::sent, this, &ReaderLink::traceSent);
}

void ReaderLink::setDevice(CommPort port, const QString &device)
{
    serial_.setDevice(port, device);
}

QString ReaderLink::device(CommPort port) const
{
    return serial_.device(port);
}

OpenResult ReaderLink::open(CommPort port)
{
    const OpenResult result = serial_.open(port);
    if (result.opened)
        aborted_ = false;
    if (trace_)
        trace_->opened(port, serial_.device(port), result.reason);
    return result;
}

void ReaderLink::close()
{
    serial_.close();
    if (trace_)
        trace_->closed();
}

bool ReaderLink::isOpen() const
{
    return serial_.isOpen();
}

void ReaderLink::clearInput()
{
    serial_.clearInput();
}

bool ReaderLink::send(const QByteArray &bytes)
{
    if (!serial_.send(bytes))
        return false;
    sentAt_ = Reply::Clock::now();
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
    return collect(limit, timeout, Framing::EndsAtCarriageReturn);
}

Reply ReaderLink::receiveExactly(int count, std::chrono::milliseconds timeout)
{
    return collect(count, timeout, Framing::CountOnly);
}

Reply ReaderLink::collect(int limit, std::chrono::milliseconds timeout, Framing framing)
{
    timer_.setInterval(timeout);
    Reply reply;

    for (;;) {
        // A fresh wait for the next character.
        ticks_ = 0;
        timer_.setEnabled(true);

        for (;;) {
            // Handle what is pending (ticks, painting, clicks). When nothing can end the wait
            // yet, sleep until the next event arrives: serial data, a tick or a window event.
            const bool nothingToDo = serial_.bytesWaiting() == 0 && !waitIsOver();
            QCoreApplication::processEvents(nothingToDo ? QEventLoop::WaitForMoreEvents
                                                        : QEventLoop::AllEvents);
            if (aborted_) {
                timer_.setEnabled(false);
                reply.end = Reply::End::Aborted;
                return traced(reply);
            }

            if (serial_.bytesWaiting() > 0) {
                const QByteArray received = serial_.take(kCharactersPerTake);
                if (received.isEmpty())
                    continue;
                timer_.setEnabled(false);
                reply.lastByteAfter = Reply::Clock::now() - sentAt_;
                if (!reply.firstByteAfter)
                    reply.firstByteAfter = reply.lastByteAfter;
                if (framing == Framing::EndsAtCarriageReturn && received.at(0) == kCarriageReturn) {
                    reply.end = Reply::End::CarriageReturn;
                    return traced(reply);
                }
                reply.bytes += received;
                if (reply.bytes.size() == limit) {
                    reply.end = Reply::End::CharacterLimit;
                    return traced(reply);
                }
                break; // next character
            }

            if (waitIsOver()) {
                timer_.setEnabled(false);
                reply.end = whyWaitIsOver();
                return traced(reply);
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
    return ticks_ >= 1 || serial_.isLineLost() || aborted_;
}

Reply::End ReaderLink::whyWaitIsOver() const
{
    if (aborted_)
        return Reply::End::Aborted;
    if (serial_.isLineLost())
        return Reply::End::LineLost;
    return Reply::End::TimeOut;
}
