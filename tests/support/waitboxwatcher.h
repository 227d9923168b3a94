#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

// Records every wait box as it comes on screen and as it goes off it: its texts, its window,
// when, and what the test wants to know of each moment (through the probe).
class WaitBoxWatcher : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString caption;
        QString text;
        QRect geometry;
        Qt::WindowFlags flags;
        Qt::WindowModality modality;
        bool probe;
        // Since the watcher was made.
        qint64 shownAtMs = -1;
        // -1, and no probe, while it is still on screen.
        qint64 goneAtMs = -1;
        bool probeWhenGone = false;
    };

    explicit WaitBoxWatcher(std::function<bool()> probe = {});
    ~WaitBoxWatcher() override;

    const QList<Seen> &seen() const { return seen_; }
    // Now, by the clock the moments are told by.
    qint64 elapsedMs() const { return clock_.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<Seen> seen_;
    std::function<bool()> probe_;
    QElapsedTimer clock_;
};
