/*
 * Turns recorded events into lines of text. body() chooses the words for an event's kind, line()
 * puts the time in front, and all() strings together the lines of the events a recorder still
 * keeps. The words for how a reply ended come from TraceWriter and LinkTrace, which the line table
 * uses as well, so both say the same.
 */
#include "linetext.h"

#include "linerecorder.h"
#include "tracewriter.h"

#include <QDateTime>
#include <chrono>

namespace {

// As the trace writes its times: whole milliseconds, right-aligned in this many places.
constexpr int kTimeWidth = 6;
constexpr QChar kLineFeed = QLatin1Char('\n');

} // namespace

const QString LineText::kArriving = QStringLiteral("receiving…");

QString LineText::body(const LineEvent &event)
{
    using Kind = LineEvent::Kind;
    switch (event.kind) {
    case Kind::OperationStarted:
        // Both places are filled in one call, so a "%2" inside the operation's name is left as it
        // is.
        return QStringLiteral("--- %1 %2")
            .arg(event.text,
                 QDateTime::fromMSecsSinceEpoch(event.timeOfDayMs).toString(Qt::ISODateWithMs));
    case Kind::Opened: {
        QString text = QStringLiteral("open %1 (%2)").arg(CommPorts::name(event.port), event.text);
        if (!event.error.isEmpty())
            text += QStringLiteral(" failed: ") + event.error;
        return text;
    }
    case Kind::Sent:
        return QStringLiteral("->  ") + TraceWriter::readable(event.bytes);
    case Kind::Replied:
        return QStringLiteral("<-  %1  [%2]")
            .arg(TraceWriter::readable(event.bytes),
                 event.arriving ? kArriving : TraceWriter::nameOf(event.end));
    case Kind::SetAside:
        return QStringLiteral("<-  %1  [%2]")
            .arg(TraceWriter::readable(event.bytes), LinkTrace::setAsideText(event.bytes.size()));
    case Kind::ThrownAway:
        return QStringLiteral("<-  %1  [%2]")
            .arg(TraceWriter::readable(event.bytes), LinkTrace::thrownAwayText(event.bytes.size()));
    case Kind::StillSending:
        return LinkTrace::kStillSendingText;
    case Kind::Closed:
        return QStringLiteral("close");
    }
    // A new kind needs its own case above, since getting here is undefined behaviour.
    Q_UNREACHABLE();
}

QString LineText::line(const LineEvent &event)
{
    if (event.kind == LineEvent::Kind::OperationStarted)
        return body(event);
    // The cast cuts off rather than rounds: 4.9 ms is written as 4.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(event.sinceOperation);
    // The body goes in last, so percent signs in it are not taken for places to fill. A time of
    // more than six digits widens the line and is not cut.
    return QStringLiteral("%1 ms  %2").arg(ms.count(), kTimeWidth).arg(body(event));
}

QString LineText::all(const LineRecorder &recorder)
{
    QString text;
    for (qsizetype i = 0; i < recorder.size(); ++i)
        text += line(recorder.at(i)) + kLineFeed;
    return text;
}
