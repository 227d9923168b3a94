#include "tracewriter.h"

#include <QDateTime>
#include <QFileDevice>
#include <utility>

namespace {

constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';
constexpr char kEscape = '<';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr int kHexDigits = 2;
constexpr int kHexBase = 16;
// Wide enough for a wait of a few minutes; longer times just push the line out.
constexpr int kTimeWidth = 6;

} // namespace

TraceWriter::TraceWriter(QIODevice &device) : device_(device)
{
    // Started here too, so that an event before the first operation has a valid time.
    clock_.start();
}

void TraceWriter::setFailureHandler(FailureHandler handler)
{
    failureHandler_ = std::move(handler);
}

void TraceWriter::operationStarted(const QString &operation)
{
    // Times count afresh from each operation; its heading carries the wall-clock time to relate
    // them to.
    clock_.start();
    writeLine(QStringLiteral("--- %1 %2")
                  .arg(operation, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
}

void TraceWriter::opened(CommPort port, const QString &device, const QString &error)
{
    QString text = QStringLiteral("open %1 (%2)").arg(CommPorts::name(port), device);
    if (!error.isEmpty())
        text += QStringLiteral(" failed: ") + error;
    writeEvent(text);
}

void TraceWriter::sent(const QByteArray &bytes)
{
    writeEvent(QStringLiteral("->  ") + readable(bytes));
}

void TraceWriter::replied(const QByteArray &bytes, End end)
{
    // Both values go in with one arg() call, so a "%2" among the received characters stays as it
    // is.
    writeEvent(QStringLiteral("<-  %1  [%2]").arg(readable(bytes), nameOf(end)));
}

void TraceWriter::setAside(const QByteArray &bytes)
{
    writeEvent(QStringLiteral("<-  %1  [%2]").arg(readable(bytes), setAsideText(bytes.size())));
}

void TraceWriter::stillSending()
{
    writeEvent(kStillSendingText);
}

void TraceWriter::thrownAway(const QByteArray &bytes)
{
    writeEvent(QStringLiteral("<-  %1  [%2]").arg(readable(bytes), thrownAwayText(bytes.size())));
}

void TraceWriter::closed()
{
    writeEvent(QStringLiteral("close"));
}

QString TraceWriter::readable(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != kEscape)
            text += QChar::fromLatin1(byte);
        else if (byte == kCarriageReturn)
            text += QStringLiteral("<CR>");
        else if (byte == kLineFeed)
            text += QStringLiteral("<LF>");
        else
            text += QStringLiteral("<%1>")
                        .arg(static_cast<uchar>(byte), kHexDigits, kHexBase, QLatin1Char('0'))
                        .toUpper();
    }
    return text;
}

QString TraceWriter::nameOf(End end)
{
    switch (end) {
    case End::CarriageReturn:
        return QStringLiteral("CR");
    case End::CharacterLimit:
        return QStringLiteral("character limit");
    case End::TimeOut:
        return QStringLiteral("time-out");
    case End::LineLost:
        return QStringLiteral("error: line lost");
    case End::Aborted:
        return QStringLiteral("error: wait stopped");
    }
    Q_UNREACHABLE();
}

void TraceWriter::writeEvent(const QString &text)
{
    // The text goes in last, so percent signs in it are not taken for place markers.
    writeLine(QStringLiteral("%1 ms  %2").arg(clock_.elapsed(), kTimeWidth).arg(text));
}

void TraceWriter::writeLine(const QString &line)
{
    if (failed_)
        return;
    const QByteArray bytes = (line + QLatin1Char(kLineFeed)).toUtf8();
    if (device_.write(bytes) != bytes.size()) {
        fail(device_.errorString());
        return;
    }
    // As it happens: a trace that stops at a hang must show everything up to it.
    auto *file = qobject_cast<QFileDevice *>(&device_);
    if (file && !file->flush())
        fail(file->errorString());
}

void TraceWriter::fail(const QString &reason)
{
    // Set before the handler runs, so an event the handler causes writes nothing and cannot call
    // it again.
    failed_ = true;
    if (failureHandler_)
        failureHandler_(reason);
}
