#include "waitboxwatcher.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

WaitBoxWatcher::WaitBoxWatcher(std::function<bool()> probe) : probe_(std::move(probe))
{
    qApp->installEventFilter(this);
}

WaitBoxWatcher::~WaitBoxWatcher()
{
    qApp->removeEventFilter(this);
}

bool WaitBoxWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("msgform")) {
        auto *box = qobject_cast<QWidget *>(watched);
        if (box && box->isWindow()) {
            const auto *label = box->findChild<QLabel *>(QStringLiteral("Label1"));
            seen_.append({box->windowTitle(), label ? label->text() : QString(), box->geometry(),
                          box->windowFlags(), box->windowModality(), probe_ ? probe_() : false});
        }
    }
    return QObject::eventFilter(watched, event);
}
