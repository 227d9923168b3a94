#pragma once

#include "moment.h"

#include <QObject>
#include <optional>
#include <vector>

class QSerialPort;
class ReaderLink;

// Watches the serial port inside the program's serial control (comm1), from outside, to see when
// the program sends and receives:
// - the port makes a child object (a socket notifier) when it opens and again when the first
//   bytes of an open are handed to it, just before they go to the system;
// - readyRead comes inside the link's own event processing, just before the link reads.
class LineTap : public QObject
{
    Q_OBJECT

public:
    // Finds the serial port inside the link's serial control; isValid() says whether there was
    // one.
    explicit LineTap(ReaderLink &link);

    bool isValid() const { return port_ != nullptr; }
    void reset();

    std::optional<Moment> lastReceived() const;
    // The last readyRead before this moment.
    std::optional<Moment> lastReceivedBefore(const Moment &moment) const;
    std::size_t childrenMade() const { return childrenMade_.size(); }
    // The last time the port made a child before this moment.
    std::optional<Moment> lastChildBefore(const Moment &moment) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onReadyRead();

    QSerialPort *port_ = nullptr;
    std::vector<Moment> received_;
    std::vector<Moment> childrenMade_;
};
