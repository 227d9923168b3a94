#pragma once

#include "lineevent.h"

#include <QString>

class LineRecorder;

// The line window's events as the trace writes them (TraceWriter): the same lines, so that what
// the window saves reads exactly as what --trace-file writes.
class LineText
{
public:
    // What a reply whose wait is under way says in place of how it ended.
    static const QString kArriving;

    // The line of one event: "--- read 2024-05-02T10:15:01.250" for an operation's start,
    // "     4 ms  <-  <05>  [character limit]" for the others.
    static QString line(const LineEvent &event);
    // What follows the time on an event's line ("<-  <05>  [character limit]"); the start line
    // for an operation's start.
    static QString body(const LineEvent &event);
    // Every event kept, a line each, each line ended by a line feed.
    static QString all(const LineRecorder &recorder);
};
