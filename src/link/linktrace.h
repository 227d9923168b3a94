#pragma once

#include "commport.h"
#include "reply.h"

#include <QByteArray>
#include <QString>

// Told of every exchange on the reader link as it happens, for people who test readers and
// want to see the line. The link calls it only when one is set.
class LinkTrace
{
public:
    using End = Reply::End;

    virtual ~LinkTrace() = default;

    // An operation starts; what follows belongs to it.
    virtual void operationStarted(const QString &operation) = 0;
    // The port was opened, or not: error then says why.
    virtual void opened(CommPort port, const QString &device, const QString &error) = 0;
    // A command went to the reader.
    virtual void sent(const QByteArray &bytes) = 0;
    // Bytes of a reply (or of what is set aside) as the wait takes them from the line, before
    // it ends; replied() or setAside() then gives them all again. For a view that shows a
    // reply while it comes; a trace written line by line has nothing to do here.
    virtual void receiving(const QByteArray &) {}
    // A reply wait ended: every byte taken from the line (the carriage return included) and how.
    virtual void replied(const QByteArray &bytes, End end) = 0;
    // What still came of a reply that may have been cut off while the reader was sending, taken
    // until the line was quiet and set aside: the rest of that reply, an answer to nothing.
    virtual void setAside(const QByteArray &bytes) = 0;
    // The wait for such a rest gave up with the reader still sending: its most bytes had come,
    // or its longest time was up. Told right after the setAside() it ends.
    virtual void stillSending() = 0;
    // The emptying of the receive buffer before a command found these bytes there and threw
    // them away: they answered no command.
    virtual void thrownAway(const QByteArray &bytes) = 0;
    virtual void closed() = 0;

    // What a count of bytes set aside reads as: "then 254 more bytes came, set aside".
    static QString setAsideText(qsizetype count);
    // What bytes thrown away read as: "2 bytes that answered no command, thrown away".
    static QString thrownAwayText(qsizetype count);
    // "the reader did not stop sending".
    static const QString kStillSendingText;
};
