#pragma once

#include "lineevent.h"
#include "linktrace.h"

#include <QElapsedTimer>
#include <deque>
#include <functional>
#include <optional>

// The link's trace for the line window: keeps the latest events in a bounded history, whether
// the window is open or not, and tells a listener that more came. The link calls it
// synchronously in the middle of an operation, so each event costs an append and no more; what
// the events look like is worked out only when the window draws them.
class LineRecorder : public LinkTrace
{
public:
    using Listener = std::function<void()>;

    static constexpr qsizetype kDefaultCapacity = 100000;

    explicit LineRecorder(qsizetype capacity = kDefaultCapacity);

    qsizetype capacity() const { return capacity_; }
    // Keeps at most this many events from now on, dropping the oldest beyond it.
    void setCapacity(qsizetype capacity);
    // The events kept, oldest first.
    qsizetype size() const { return qsizetype(events_.size()); }
    const LineEvent &at(qsizetype index) const { return events_[std::size_t(index)]; }
    // How many events came since the last clear: the number of the next one to come.
    qint64 recorded() const { return firstNumber_ + size(); }
    // The number of the oldest event kept; as many older ones were dropped.
    qint64 firstNumber() const { return firstNumber_; }
    qint64 dropped() const { return firstNumber_; }
    // Counts the clears, so that a reader of the numbers knows when they start again.
    int generation() const { return generation_; }

    // Forgets every event.
    void clear();

    // Told once when events come after the last seen(); nullptr for nobody.
    void setListener(Listener listener);
    // The listener has taken in what came: the next event tells it again.
    void seen();

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

private:
    LineEvent stamped(LineEvent::Kind kind) const;
    void append(LineEvent &&event);

    qsizetype capacity_;
    std::deque<LineEvent> events_;
    qint64 firstNumber_ = 0;
    int generation_ = 0;
    // Started with the operation, as the trace's own clock is.
    QElapsedTimer operationClock_;
    std::optional<qint64> commandAtNs_;
    Listener listener_;
    bool told_ = false;
};
