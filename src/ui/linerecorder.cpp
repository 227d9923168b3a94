#include "linerecorder.h"

#include <QDateTime>
#include <algorithm>
#include <utility>

LineRecorder::LineRecorder(qsizetype capacity) : capacity_(capacity)
{
    operationClock_.start();
}

void LineRecorder::clear()
{
    events_.clear();
    firstNumber_ = 0;
    ++generation_;
}

void LineRecorder::setCapacity(qsizetype capacity)
{
    capacity_ = capacity;
    while (size() > std::max<qsizetype>(capacity_, 0)) {
        events_.pop_front();
        ++firstNumber_;
    }
}

void LineRecorder::setListener(Listener listener)
{
    listener_ = std::move(listener);
    told_ = false;
}

void LineRecorder::seen()
{
    told_ = false;
}

LineEvent LineRecorder::stamped(LineEvent::Kind kind) const
{
    LineEvent event;
    event.kind = kind;
    event.timeOfDayMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = operationClock_.nsecsElapsed();
    event.sinceOperation = std::chrono::nanoseconds(now);
    if (commandAtNs_)
        event.sinceCommand = std::chrono::nanoseconds(now - *commandAtNs_);
    return event;
}

void LineRecorder::append(LineEvent &&event)
{
    if (capacity_ <= 0)
        return;
    if (size() == capacity_) {
        events_.pop_front();
        ++firstNumber_;
    }
    events_.push_back(std::move(event));
    if (listener_ && !told_) {
        told_ = true;
        listener_();
    }
}

void LineRecorder::operationStarted(const QString &operation)
{
    operationClock_.start();
    commandAtNs_.reset();
    LineEvent event = stamped(LineEvent::Kind::OperationStarted);
    event.text = operation;
    append(std::move(event));
}

void LineRecorder::opened(CommPort port, const QString &device, const QString &error)
{
    LineEvent event = stamped(LineEvent::Kind::Opened);
    event.port = port;
    event.text = device;
    event.error = error;
    append(std::move(event));
}

void LineRecorder::sent(const QByteArray &bytes)
{
    // The command is the moment its own row and the replies after it count from.
    commandAtNs_ = operationClock_.nsecsElapsed();
    LineEvent event = stamped(LineEvent::Kind::Sent);
    event.bytes = bytes;
    append(std::move(event));
}

void LineRecorder::replied(const QByteArray &bytes, End end)
{
    LineEvent event = stamped(LineEvent::Kind::Replied);
    event.bytes = bytes;
    event.end = end;
    append(std::move(event));
}

void LineRecorder::setAside(const QByteArray &bytes)
{
    LineEvent event = stamped(LineEvent::Kind::SetAside);
    event.bytes = bytes;
    append(std::move(event));
}

void LineRecorder::stillSending()
{
    append(stamped(LineEvent::Kind::StillSending));
}

void LineRecorder::thrownAway(const QByteArray &bytes)
{
    LineEvent event = stamped(LineEvent::Kind::ThrownAway);
    event.bytes = bytes;
    append(std::move(event));
}

void LineRecorder::closed()
{
    append(stamped(LineEvent::Kind::Closed));
}
