#pragma once

#include <QByteArray>
#include <QString>

// Told of every exchange on the reader link as it happens, for people who test readers and
// want to see the line. The link calls it only when one is set.
class LinkTrace
{
public:
    // How a reply wait ended.
    enum class End {
        CarriageReturn, // the reader ended its reply
        CharacterLimit, // the most characters the wait takes had come
        TimeOut,        // no character within the time-out
        LineLost,       // the device went away
        Aborted,        // the program stopped the wait (its window is closing)
    };

    virtual ~LinkTrace() = default;

    // An operation starts; what follows belongs to it.
    virtual void operationStarted(const QString &operation) = 0;
    // The port was opened, or not: error then says why.
    virtual void opened(int commPort, const QString &device, const QString &error) = 0;
    // A command went to the reader.
    virtual void sent(const QByteArray &bytes) = 0;
    // A reply wait ended: every byte taken from the line (the carriage return included) and how.
    virtual void replied(const QByteArray &bytes, End end) = 0;
    virtual void closed() = 0;
};
