#pragma once

#include "linktrace.h"

#include <QByteArray>
#include <QStringList>

// Every reply ends at a carriage return, so a memory byte 0x0D cannot come through: in a read
// it leaves the data character of its address empty, in a dump it ends the dump there. The
// operations take it as the reader means it; this watch notices it on the line, so that a
// scripted run can say so. It watches beside the run's trace, in a TraceFanOut with it.
class CarriageReturnWatch : public LinkTrace
{
public:
    enum class Watch {
        Nothing,
        ReadData, // the second reply to each command is its data character
        Dump,     // the one reply is the dump
    };

    explicit CarriageReturnWatch(Watch watch);

    // One line for each reply a carriage return cut short, in the order they came.
    QStringList warnings() const { return warnings_; }

    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    // Nothing else on the line bears on a carriage return in a reply.
    void operationStarted(const QString &) override {}
    void opened(CommPort, const QString &, const QString &) override {}
    void setAside(const QByteArray &) override {}
    void stillSending() override {}
    void thrownAway(const QByteArray &) override {}
    void closed() override {}

private:
    Watch watch_;
    QByteArray command_;
    int repliesToCommand_ = 0;
    QStringList warnings_;
};
