#include "linetap.h"

#include "serialcontrol.h"

#include <QEvent>
#include <QSerialPort>

LineTap::LineTap(SerialControl &control) : port_(control.findChild<QSerialPort *>())
{
    if (!port_)
        return;
    connect(port_, &QSerialPort::readyRead, this, &LineTap::onReadyRead);
    port_->installEventFilter(this);
}

void LineTap::reset()
{
    lastReceived_.reset();
    childrenMade_.clear();
}

std::optional<Moment> LineTap::lastChildBefore(const Moment &moment) const
{
    std::optional<Moment> found;
    for (const Moment &made : childrenMade_) {
        if (made.wall < moment.wall)
            found = made;
    }
    return found;
}

bool LineTap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == port_ && event->type() == QEvent::ChildAdded)
        childrenMade_.push_back(Moment::now());
    return QObject::eventFilter(watched, event);
}

void LineTap::onReadyRead()
{
    lastReceived_ = Moment::now();
}
