#pragma once

#include "commandset.h"
#include "reply.h"
#include "replytimes.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One command to the reader and one reply it waited for, as a long run keeps count of them: a
// read is two of these, its status and its data.
struct ExchangeRecord
{
    enum class Ending {
        Answer,   // the reply came, and a status in it is one the strict rules take as good
        TimeOut,  // nothing came within the time-out
        Status,   // a status the strict rules do not take as good
        LineLost, // the device went away
        Stopped,  // the run was stopped during the wait
    };

    ReplyTimes::Kind kind = ReplyTimes::Kind::Identify;
    // None for the identification, which names no memory, and for a dump, which has no address.
    std::optional<CommandSet::Device> device;
    std::optional<int> address;
    // When the command was handed to the line, counted from the start of the run.
    Reply::Clock::duration sinceStart{};
    // Counted from the same moment to the byte the reply times take (the carriage return, or a
    // dump's first byte); none when no such byte came.
    std::optional<Reply::Clock::duration> replyTime;
    Ending ending = Ending::Answer;
    // The status that came, for Ending::Status.
    QByteArray status;

    bool failed() const { return ending != Ending::Answer; }
    // "answer", "time-out", "status 0x41", "line lost", "stopped".
    QString endingText() const;
};
