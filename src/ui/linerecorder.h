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
//
// The history is bounded twice: by its number of events and by the memory they take, so that a
// reader flooding the line cannot make a history of a few thousand events fill the machine.
class LineRecorder : public LinkTrace
{
public:
    using Listener = std::function<void()>;

    static constexpr qsizetype kDefaultCapacity = 100000;
    // With the events' own room, well under what the program may take for a history of
    // 100,000 flooded dumps.
    static constexpr qsizetype kDefaultByteCapacity = qsizetype(32) * 1024 * 1024;

    explicit LineRecorder(qsizetype capacity = kDefaultCapacity,
                          qsizetype byteCapacity = kDefaultByteCapacity);

    qsizetype capacity() const { return capacity_; }
    // Keeps at most this many events from now on, dropping the oldest beyond it.
    void setCapacity(qsizetype capacity);
    qsizetype byteCapacity() const { return byteCapacity_; }
    // Keeps events taking at most this many bytes from now on (the newest is always kept).
    void setByteCapacity(qsizetype bytes);
    // The bytes the events kept take: their own room and what they hold.
    qsizetype bytesKept() const { return bytesKept_; }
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
    // The lowest number of an event that changed in place (a reply that went on coming, or
    // ended) since the last seen(); none when none did.
    std::optional<qint64> changedSinceSeen() const { return changedSinceSeen_; }

    // Forgets every event.
    void clear();

    // Told once when events come or change after the last seen(); nullptr for nobody.
    void setListener(Listener listener);
    // The listener has taken in what came: the next event tells it again.
    void seen();
    // Also tells this trace of every finished event as it comes (the window's log); nullptr
    // for none.
    void setForward(LinkTrace *trace) { forward_ = trace; }

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void receiving(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

private:
    LineEvent stamped(LineEvent::Kind kind) const;
    void append(LineEvent &&event);
    // The reply that is arriving, made the finished event; or the event appended when no bytes
    // came before its wait ended.
    void finish(LineEvent &&event);
    void changed();
    void tell();
    void dropBeyondCapacity();
    static qsizetype costOf(const LineEvent &event);

    qsizetype capacity_;
    qsizetype byteCapacity_;
    qsizetype bytesKept_ = 0;
    std::deque<LineEvent> events_;
    qint64 firstNumber_ = 0;
    int generation_ = 0;
    // The newest event is a reply still coming.
    bool arriving_ = false;
    std::optional<qint64> changedSinceSeen_;
    // Started with the operation, as the trace's own clock is.
    QElapsedTimer operationClock_;
    std::optional<qint64> commandAtNs_;
    Listener listener_;
    bool told_ = false;
    LinkTrace *forward_ = nullptr;
};
