/*
 * Keeps the link's events in a queue, oldest at the front, and numbers them on from 0 after each
 * clear. The link's calls stamp an event and hand it to append(), or to finish() where it may end
 * a reply that is arriving. Such a reply is one event, which receiving() lengthens in place and
 * finish() replaces. Each step that adds, changes or drops an event must keep bytesKept_ equal to
 * the sum of costOf() over the queue. The listener is told once, then not again until seen().
 */
#include "linerecorder.h"

#include <QDateTime>
#include <algorithm>
#include <utility>

LineRecorder::LineRecorder(qsizetype capacity, qsizetype byteCapacity)
    : capacity_(capacity), byteCapacity_(byteCapacity)
{
    // Reading an elapsed timer that was never started gives no meaningful time, and events may
    // come before the first operation.
    operationClock_.start();
}

// Tells no listener: whoever clears has to update the model, as the window does. Bytes of a reply
// under way that come afterwards begin a new event.
void LineRecorder::clear()
{
    events_.clear();
    firstNumber_ = 0;
    bytesKept_ = 0;
    arriving_ = false;
    changedSinceSeen_.reset();
    ++generation_;
}

void LineRecorder::setCapacity(qsizetype capacity)
{
    capacity_ = capacity;
    dropBeyondCapacity();
}

void LineRecorder::setByteCapacity(qsizetype bytes)
{
    byteCapacity_ = bytes;
    dropBeyondCapacity();
}

void LineRecorder::dropBeyondCapacity()
{
    const auto drop = [this] {
        bytesKept_ -= costOf(events_.front());
        events_.pop_front();
        ++firstNumber_;
        if (events_.empty())
            arriving_ = false;
    };
    // A negative capacity counts as 0; otherwise the loop would go on dropping from an empty
    // queue.
    while (size() > std::max<qsizetype>(capacity_, 0))
        drop();
    // The newest stays whatever it takes: it is what the line is doing now.
    while (size() > 1 && bytesKept_ > byteCapacity_)
        drop();
}

qsizetype LineRecorder::costOf(const LineEvent &event)
{
    // Counts the room allocated, not the length in use. A string's capacity is in UTF-16 units,
    // hence the factor for its two bytes each.
    return qsizetype(sizeof(LineEvent)) + event.bytes.capacity() +
           (event.text.capacity() + event.error.capacity()) * qsizetype(sizeof(QChar));
}

void LineRecorder::setListener(Listener listener)
{
    listener_ = std::move(listener);
    told_ = false;
}

void LineRecorder::seen()
{
    told_ = false;
    changedSinceSeen_.reset();
}

void LineRecorder::tell()
{
    if (listener_ && !told_) {
        // Set before the call, so that a listener calling seen() at once is not overruled
        // afterwards.
        told_ = true;
        listener_();
    }
}

LineEvent LineRecorder::stamped(LineEvent::Kind kind) const
{
    LineEvent event;
    event.kind = kind;
    event.timeOfDayMs = QDateTime::currentMSecsSinceEpoch();
    // One reading serves both times, so they agree: a command at 2 ms and a reply at 6 ms give 6
    // ms since the operation and 4 ms since the command.
    const qint64 now = operationClock_.nsecsElapsed();
    event.sinceOperation = std::chrono::nanoseconds(now);
    if (commandAtNs_)
        event.sinceCommand = std::chrono::nanoseconds(now - *commandAtNs_);
    return event;
}

void LineRecorder::append(LineEvent &&event)
{
    // Whatever is appended becomes the newest event, so a reply that was arriving can no longer be
    // lengthened at the back of the queue.
    arriving_ = false;
    if (capacity_ <= 0)
        return;
    // Kept without the room its bytes grew into while they came.
    event.bytes.squeeze();
    bytesKept_ += costOf(event);
    events_.push_back(std::move(event));
    dropBeyondCapacity();
    tell();
}

void LineRecorder::changed()
{
    const qint64 number = recorded() - 1;
    // The lowest number is kept: if event 7 changes and then event 9, it stays 7, and the model
    // redraws from there.
    changedSinceSeen_ = std::min(changedSinceSeen_.value_or(number), number);
    tell();
}

void LineRecorder::finish(LineEvent &&event)
{
    if (!arriving_ || events_.empty()) {
        append(std::move(event));
        return;
    }
    arriving_ = false;
    // In the arriving reply's place, stamped as the wait ended, as the trace writes it.
    event.bytes.squeeze();
    LineEvent &last = events_.back();
    // Worked out before the assignment, while the old event's cost can still be taken.
    bytesKept_ += costOf(event) - costOf(last);
    last = std::move(event);
    dropBeyondCapacity();
    changed();
}

void LineRecorder::operationStarted(const QString &operation)
{
    if (forward_)
        forward_->operationStarted(operation);
    // Restarted before stamping, so the start event stands at about 0 and has no time since a
    // command left over from the previous operation.
    operationClock_.start();
    commandAtNs_.reset();
    LineEvent event = stamped(LineEvent::Kind::OperationStarted);
    event.text = operation;
    append(std::move(event));
}

void LineRecorder::opened(CommPort port, const QString &device, const QString &error)
{
    if (forward_)
        forward_->opened(port, device, error);
    LineEvent event = stamped(LineEvent::Kind::Opened);
    event.port = port;
    event.text = device;
    event.error = error;
    append(std::move(event));
}

void LineRecorder::sent(const QByteArray &bytes)
{
    if (forward_)
        forward_->sent(bytes);
    // The command is the moment its own row and the replies after it count from.
    commandAtNs_ = operationClock_.nsecsElapsed();
    LineEvent event = stamped(LineEvent::Kind::Sent);
    event.bytes = bytes;
    append(std::move(event));
}

void LineRecorder::receiving(const QByteArray &bytes)
{
    if (capacity_ <= 0 || bytes.isEmpty())
        return;
    if (!arriving_ || events_.empty()) {
        LineEvent event = stamped(LineEvent::Kind::Replied);
        event.arriving = true;
        event.bytes = bytes;
        append(std::move(event));
        // Set after append(), which clears it.
        arriving_ = true;
        return;
    }
    LineEvent &last = events_.back();
    // Capacity may grow by more than the bytes added, so the old room is taken off and the new
    // room put on: from 16 to 40 adds 24, however few bytes came.
    bytesKept_ -= last.bytes.capacity();
    last.bytes += bytes;
    bytesKept_ += last.bytes.capacity();
    dropBeyondCapacity();
    changed();
}

void LineRecorder::replied(const QByteArray &bytes, End end)
{
    if (forward_)
        forward_->replied(bytes, end);
    LineEvent event = stamped(LineEvent::Kind::Replied);
    event.bytes = bytes;
    event.end = end;
    finish(std::move(event));
}

void LineRecorder::setAside(const QByteArray &bytes)
{
    if (forward_)
        forward_->setAside(bytes);
    LineEvent event = stamped(LineEvent::Kind::SetAside);
    event.bytes = bytes;
    finish(std::move(event));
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
    if (forward_)
        forward_->closed();
    append(stamped(LineEvent::Kind::Closed));
}
