#pragma once

#include "commport.h"
#include "reply.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// One event on the line as the line window keeps it: what the link told its trace, with when
// it happened. The bytes stay as they came; only the window's model turns them into text.
struct LineEvent
{
    enum class Kind {
        OperationStarted,
        Opened,
        Sent,
        Replied,
        SetAside,
        Closed,
        // Bytes the emptying before a command threw away, and a wait for quiet given up.
        ThrownAway,
        StillSending,
    };

    Kind kind = Kind::Closed;
    // How a reply's wait ended (Replied only).
    Reply::End end = Reply::End::TimeOut;
    // A reply (Replied) or a tail (SetAside) whose wait is still under way: the bytes so far, no
    // end yet. The event becomes the finished one, in the same place, when its wait ends.
    bool arriving = false;
    // The port opened (Opened only).
    CommPort port = CommPort::One;
    // When it happened, as the wall clock has it, in milliseconds since the epoch.
    qint64 timeOfDayMs = 0;
    // Since the operation it belongs to started, as the trace counts its times.
    std::chrono::nanoseconds sinceOperation{0};
    // Since the latest command of that operation went to the line; none before the first.
    std::optional<std::chrono::nanoseconds> sinceCommand;
    // The command sent, or every byte a wait took or set aside.
    QByteArray bytes;
    // The operation's name (OperationStarted) or the device opened (Opened).
    QString text;
    // Why the port did not open; empty when it did (Opened only).
    QString error;
};
