/*
 * An application-wide event filter turns the Show and Hide events of top-level widgets named
 * msgform into records. A Show appends a record with the box's looks and the probe's answer, and
 * the next Hide completes the last record. The application object must exist before the watcher
 * and outlive it.
 */
#include "waitboxwatcher.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

WaitBoxWatcher::WaitBoxWatcher(std::function<bool()> probe) : probe_(std::move(probe))
{
    clock_.start();
    qApp->installEventFilter(this);
}

WaitBoxWatcher::~WaitBoxWatcher()
{
    qApp->removeEventFilter(this);
}

bool WaitBoxWatcher::eventFilter(QObject *watched, QEvent *event)
{
    const bool showing = event->type() == QEvent::Show;
    const bool hiding = event->type() == QEvent::Hide;
    if ((showing || hiding) && watched->objectName() == QLatin1String("msgform")) {
        auto *box = qobject_cast<QWidget *>(watched);
        if (box && box->isWindow() && showing) {
            const auto *label = box->findChild<QLabel *>(QStringLiteral("Label1"));
            Seen seen{box->windowTitle(),    label ? label->text() : QString(),
                      box->geometry(),       box->windowFlags(),
                      box->windowModality(), probe_ ? probe_() : false};
            seen.shownAtMs = clock_.elapsed();
            seen_.append(seen);
        } else if (box && box->isWindow() && !seen_.isEmpty() && seen_.last().goneAtMs < 0) {
            // A goneAtMs still below zero marks the record as open, so a second Hide cannot
            // overwrite the first one's time.
            seen_.last().goneAtMs = clock_.elapsed();
            seen_.last().probeWhenGone = probe_ ? probe_() : false;
        }
    }
    return QObject::eventFilter(watched, event);
}
