#include "intervaltimer.h"

IntervalTimer::IntervalTimer(QObject *parent) : QObject(parent)
{
    // A coarse timer may fire up to 5% late, which would stretch every per-character time-out.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::tick);
}

void IntervalTimer::setInterval(std::chrono::milliseconds interval)
{
    timer_.setInterval(interval);
}

std::chrono::milliseconds IntervalTimer::interval() const
{
    return timer_.intervalAsDuration();
}

void IntervalTimer::setEnabled(bool enabled)
{
    if (enabled == timer_.isActive())
        return;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

bool IntervalTimer::isEnabled() const
{
    return timer_.isActive();
}
