#include "optionlabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>

OptionLabel::OptionLabel(QLabel *label, QAbstractButton *option)
    : QObject(label), label_(label), option_(option)
{
    label_->installEventFilter(this);
}

bool OptionLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != label_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Taken here, so that the release comes back to the label.
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press that is dragged off the label before the release is no click.
        if (label_->rect().contains(mouse->position().toPoint()) && option_->isEnabled())
            option_->click();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
