#include "enterclick.h"

#include <QAbstractButton>
#include <QKeyEvent>

EnterClick::EnterClick(QAbstractButton *button) : QObject(button), button_(button)
{
    button_->installEventFilter(this);
}

bool EnterClick::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != button_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries the keypad modifier; any other modifier makes another key.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Held down, Enter clicks once, as Space does.
    if (!key->isAutoRepeat() && button_->isEnabled())
        button_->click();
    return true;
}
