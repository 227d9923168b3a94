/*
 * Records when the serial port signals readyRead and when it gains a child object, so that a
 * caller can ask for the last such moment before another one. The constructor looks the port up
 * and hooks onto it, and both lists then grow until reset() empties them.
 */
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

std::optional<Moment> lastBefore(const std::vector<Moment> &moments, const Moment &moment)
{
    std::optional<Moment> found;
    for (const Moment &each : moments) {
        // Strictly earlier: with moments at 10, 20 and 30, asking for 20 gives 10. Nothing earlier
        // gives an empty result.
        if (each.wall < moment.wall)
            found = each;
    }
    return found;
}

} // namespace

LineTap::LineTap(ReaderLink &link) : port_(portInside(link))
{
    // Without a port nothing is hooked up, and both lists stay empty.
    if (!port_)
        return;
    connect(port_, &QSerialPort::readyRead, this, &LineTap::onReadyRead);
    port_->installEventFilter(this);
}

void LineTap::reset()
{
    received_.clear();
    childrenMade_.clear();
}

std::optional<Moment> LineTap::lastReceived() const
{
    if (received_.empty())
        return std::nullopt;
    return received_.back();
}

std::optional<Moment> LineTap::lastReceivedBefore(const Moment &moment) const
{
    return lastBefore(received_, moment);
}

std::optional<Moment> LineTap::lastChildBefore(const Moment &moment) const
{
    return lastBefore(childrenMade_, moment);
}

bool LineTap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == port_ && event->type() == QEvent::ChildAdded)
        childrenMade_.push_back(Moment::now());
    return QObject::eventFilter(watched, event);
}

void LineTap::onReadyRead()
{
    received_.push_back(Moment::now());
}
