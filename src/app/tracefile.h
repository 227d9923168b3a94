#pragma once

#include <QList>
#include <QString>

// Opens the file a trace is written to. What would harm a line or hang the start is refused
// before it is opened: the device of a comm port (the trace would go out on the line to the
// reader), any other terminal or device, and a FIFO that no program reads (the open would wait
// for one).
class TraceFile
{
public:
    struct Line
    {
        QString name; // as the operator knows it, "Comm Port 1"
        QString device;
    };

    // Replace empties the file first; Append keeps what it holds and writes after it, always at
    // its end, so that two programs tracing to one file do not write over each other.
    enum class Mode { Replace, Append };

    // The open file's descriptor, the caller's to close; -1 with *error saying why it cannot
    // be the trace.
    static int open(const QString &path, const QList<Line> &lines, Mode mode, QString *error);
};
