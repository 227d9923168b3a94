#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// An interval timer with an enabled switch: it ticks every interval while enabled, and
// enabling it after it was disabled starts a fresh interval.
class IntervalTimer : public QObject
{
    Q_OBJECT

public:
    explicit IntervalTimer(QObject *parent = nullptr);

    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const;

    void setEnabled(bool enabled);
    bool isEnabled() const;

signals:
    void tick();

private:
    QTimer timer_;
};
