#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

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

    using Clock = std::chrono::steady_clock;

    QByteArray bytes;
    End end = End::TimeOut;
    // When the first and the last byte of the reply (its carriage return included) were taken
    // from the line, counted from the moment the command was handed to the line;
    // none when no byte came.
    std::optional<Clock::duration> firstByteAfter;
    std::optional<Clock::duration> lastByteAfter;

    // The reader's reply came whole: by its carriage return or up to the limit.
    bool complete() const { return end == End::CarriageReturn || end == End::CharacterLimit; }
};
