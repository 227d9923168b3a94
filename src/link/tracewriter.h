#pragma once

#include "linktrace.h"

#include <QElapsedTimer>
#include <QIODevice>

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
// Times count from the start of the operation. Printable characters are written as they are,
// every other byte (and "<" itself, so nothing is ambiguous) as <CR>, <LF> or two hex digits.
class TraceWriter : public LinkTrace
{
public:
    // The device must be open for writing and outlive the writer; each line is flushed.
    explicit TraceWriter(QIODevice &device);

    void operationStarted(const QString &operation) override;
    void opened(int commPort, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void closed() override;

    // The bytes as the trace writes them.
    static QString readable(const QByteArray &bytes);
    static QString nameOf(End end);

private:
    void writeEvent(const QString &text);
    void writeLine(const QString &line);

    QIODevice &device_;
    QElapsedTimer clock_;
};
