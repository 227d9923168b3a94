#pragma once

#include "commandset.h"
#include "reply.h"

#include <QByteArray>
#include <QString>
#include <optional>

// A command of the operator's own: the bytes typed, sent with a carriage return after them on
// the port chosen, by the same rules as the operations' commands, and answered as the longest
// reply the command set has. The bytes go to the line and nowhere else.
class OwnCommand
{
public:
    // The reader's own commands are at most seven bytes. This leaves room for anything a test
    // of a reader's parser needs, while a line of it still goes in a quarter of a second at
    // 9600 baud and a slip of the clipboard cannot flood the reader.
    static constexpr qsizetype kMostBytes = 256;
    // Taken as the dump's reply is, the longest the reader sends: up to as many characters,
    // each waited for as long; what comes after that is set aside.
    static constexpr CommandSet::ReplyTiming kReply = CommandSet::kDumpReply;
    // The operation's name in the trace and the line window, one word as the others are.
    static const QString kTraceName;

    static const QString kEmpty;
    static const QString kTooLong;
    static const QString kBusy;
    static const QString kNotOpened;

    struct Line
    {
        // Empty when refused.
        QByteArray bytes;
        // Why the command cannot go; none when it can.
        std::optional<QString> refusal;
    };

    // What goes to the line for the command: its bytes and the carriage return. A command that
    // is empty or longer than kMostBytes is refused, with the reason.
    static Line line(const QByteArray &command);

    struct Result
    {
        // Why the command was not sent; none when it was.
        std::optional<QString> refusal;
        // The reply and how its wait ended, once the command was sent.
        Reply reply;
    };
};
