/*
 * Filters the events of the whole application, records each message box as it shows and has it
 * answered soon after. The constructor installs the filter and the destructor removes it, so the
 * QApplication must exist at both times.
 */
#include "messageboxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

MessageBoxCatcher::MessageBoxCatcher()
{
    clock_.start();
    qApp->installEventFilter(this);
}

MessageBoxCatcher::~MessageBoxCatcher()
{
    qApp->removeEventFilter(this);
}

QStringList MessageBoxCatcher::texts() const
{
    QStringList texts;
    for (const Seen &entry : seen_)
        texts << entry.text;
    return texts;
}

void MessageBoxCatcher::clear()
{
    seen_.clear();
}

bool MessageBoxCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            bool waitBox = false;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("msgform") && window->isVisible())
                    waitBox = true;
            }
            // Qt gives the box's text label this name; if none is found, plainText is recorded as
            // false.
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            seen_.append({box->text(), box->informativeText(), box->windowTitle(), clock_.elapsed(),
                          waitBox, label && label->textFormat() == Qt::PlainText});
            if (onShown_)
                onShown_();
            QPointer<QMessageBox> answer(box);
            // The zero timer leaves the click to the event loop, so the Show event is dealt with
            // first. With the box as its context, the timer is dropped if the box goes earlier.
            QTimer::singleShot(0, box, [answer] {
                if (answer && answer->button(QMessageBox::Ok))
                    answer->button(QMessageBox::Ok)->click();
                else if (answer)
                    answer->reject();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
