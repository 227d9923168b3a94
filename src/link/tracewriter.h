#pragma once

#include "linktrace.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <functional>

// Writes the trace of the link as text, one line per event, as it happens:
//
//   --- read 2024-05-02T10:15:01.250
//        0 ms  open Comm Port 1 (/dev/ttyUSB0)
//        1 ms  ->  x0012<CR>
//        4 ms  <-  <05>  [character limit]
//        6 ms  <-  a  [character limit]
//      ...
//       72 ms  close
//
// Bytes that came after a reply and were set aside are a line of their own:
//
//      270 ms  <-  <FF><FF>...  [then 254 more bytes came, set aside]
//
// and so are bytes that the emptying before a command threw away, and a wait for quiet that gave
// up while the reader was still sending:
//
//      402 ms  <-  <05>D  [2 bytes that answered no command, thrown away]
//     8800 ms  the reader did not stop sending
//
// Times count from the start of the operation. Printable characters are written as they are,
// every other byte (and "<" itself, so nothing is ambiguous) as <CR>, <LF> or two hex digits.
//
// A trace that cannot be written (a full disk, a pipe whose reader has gone) does not stop the
// operations: the writer tells its failure handler once, with the reason, and writes nothing
// more.
class TraceWriter : public LinkTrace
{
public:
    using FailureHandler = std::function<void(const QString &reason)>;

    // The device must be open for writing and outlive the writer; each line is flushed.
    explicit TraceWriter(QIODevice &device);

    void setFailureHandler(FailureHandler handler);
    // Whether a line could not be written; the trace has stopped then.
    bool failed() const { return failed_; }

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

    // The bytes as the trace writes them.
    static QString readable(const QByteArray &bytes);
    static QString nameOf(End end);

private:
    void writeEvent(const QString &text);
    void writeLine(const QString &line);

    void fail(const QString &reason);

    QIODevice &device_;
    QElapsedTimer clock_;
    FailureHandler failureHandler_;
    bool failed_ = false;
};
