#pragma once

#include <QByteArray>

// What one wait for a reply from the reader brought: the bytes taken from the line, less the
// carriage return that ended it, and how the wait ended.
struct Reply
{
    enum class End {
        CarriageReturn, // the reader ended its reply
        CharacterLimit, // the most characters the wait takes had come
        TimeOut,        // no character within the time-out
        LineLost,       // the device went away
        Aborted,        // the program stopped the wait (its window is closing)
    };

    QByteArray bytes;
    End end = End::TimeOut;

    // The reader's reply came whole: by its carriage return or up to the limit.
    bool complete() const { return end == End::CarriageReturn || end == End::CharacterLimit; }
};
