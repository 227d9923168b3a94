#pragma once

#include "linktrace.h"
#include "logdevice.h"
#include "regularfilecheck.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TraceWriter;

// The line window's log: every event from its start on, written to a file as it happens, in
// the lines --trace-file writes, after what the file already holds as --trace-append does.
// Only a regular file (or a link to one) is taken, never the device behind a port. A line that
// cannot be written (a full disk) stops the log: what was written stays, the handler is told
// why, and nothing more is written.
class LineLog : public LinkTrace
{
public:
    using FailureHandler = std::function<void(const QString &reason)>;

    LineLog();
    ~LineLog() override;
    LineLog(const LineLog &) = delete;
    LineLog &operator=(const LineLog &) = delete;

    // Starts the log to the file, ending one that runs; false, with the reason in *error, when
    // the file cannot take it.
    bool start(const QString &path, const QList<RegularFileCheck::Port> &ports, QString *error);
    void stop();
    bool isRunning() const { return writer_ != nullptr; }
    // The file it writes to; empty when stopped.
    QString path() const { return path_; }

    // Told once, in the middle of the event that failed, when a line cannot be written.
    void setFailureHandler(FailureHandler handler);

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

private:
    // Open while logging; a device of no parent, so held by value.
    std::optional<LogDevice> file_;
    std::unique_ptr<TraceWriter> writer_;
    QString path_;
    FailureHandler failureHandler_;
};
