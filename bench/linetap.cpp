#include "linetap.h"

#include "readerlink.h"
#include "serialcontrol.h"

#include <QEvent>
#include <QSerialPort>

namespace {

QSerialPort *portInside(const ReaderLink &link)
{
    const auto *control = link.findChild<SerialControl *>(QStringLiteral("comm1"));
    return control ? control->findChild<QSerialPort *>() : nullptr;
}

} // namespace

LineTap::LineTap(ReaderLink &link) : port_(portInside(link))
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
