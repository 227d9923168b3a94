#pragma once

#include "commandset.h"
#include "readerlink.h"
#include "reply.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The reader's exchanges, each one command and the replies it brings, on a link that is open.
// Each result holds the replies as they came and, when the exchange failed, the message that
// says so.
class ReaderExchanges
{
public:
    struct Identification
    {
        Reply reply;
        // A reply cut off by silence counts when it is long enough.
        bool accepted = false;
    };

    // How the reader's answers to a write or a read are taken. The window's operations take
    // them as the command set's table has them: a status it does not list goes on like 5, and a
    // carriage return in place of a read's data character leaves it empty. The card images and
    // the reader check exist to say whether a card holds the right bytes and the reader is
    // well, so they take them strictly: only 5 is a good status (and, after a write, a carriage
    // return alone, which the reader may send in its place), and the one byte that follows a
    // good read status is the data whatever it is, a carriage return included. They also keep the
    // line in step: bytes that the emptying before a command throws away (after the run's first
    // command) answered no command, and fail the exchange before its command goes; and after a
    // time-out or a refused status, whatever the reader still sends is set aside until the line
    // is quiet, before anything else goes (see ReaderLink::replyMayGoOn()).
    enum class Rules { Window, Strict };

    struct ByteWritten
    {
        Reply status;
        std::optional<QString> failure;
        // The failure is a status the strict rules refused, which the window's would have let go.
        bool statusRefused = false;
        // The failure is bytes the emptying threw away, which the strict rules do not let go:
        // the command was not sent, and the failure names its address.
        bool outOfStep = false;
    };

    struct ByteRead
    {
        Reply status;
        // Asked for only after a status that lets the read go on.
        std::optional<Reply> data;
        std::optional<QString> failure;
        bool statusRefused = false;
        bool outOfStep = false;
    };

    struct Dump
    {
        Reply reply;
        std::optional<QString> failure;
        bool outOfStep = false;
    };

    explicit ReaderExchanges(ReaderLink &link);

    // No emptying of the receive buffer first: the identification never did.
    // An identification or a dump that may be followed by more than it took tells the link
    // so, which sets what follows aside (ReaderLink::replyMayGoOn()).
    Identification identify(Rules rules = Rules::Window);
    ByteWritten writeByte(char letter, int address, uchar data, Rules rules = Rules::Window);
    ByteRead readByte(char letter, int address, Rules rules = Rules::Window);
    Dump dump(char letter, Rules rules = Rules::Window);
    // A command of the operator's own, carriage return included: the receive buffer emptied,
    // the command sent, its reply taken as OwnCommand says. Whatever ended the reply may have
    // more behind it, which is set aside.
    Reply ownCommand(const QByteArray &line);

    // The end of a strict run, before the port closes: the reader may have answered its last
    // command twice, or an earlier one late, and no emptying comes after it to find that out
    // (an answer sent twice comes just after the emptying before the next command, and is
    // taken as that command's; the ones after it drift behind their commands, and the last
    // come after the last command). Waits until the line has been quiet for a character's
    // time-out, and returns what came.
    ReaderLink::SetAside quietAtEnd();
    // The failure for what came after a run's last command, naming where; nothing when nothing
    // came.
    static std::optional<QString> unanswered(const ReaderLink::SetAside &late,
                                             const QString &where);

private:
    void mayGoOn();
    // A strict exchange whose reply the reader did not end in time may still be on its way.
    void mayGoOnAfter(const Reply &reply, Rules rules);
    // Empties the receive buffer before a command; under the strict rules, what it threw away
    // makes the failure, naming where.
    std::optional<QString> emptyInput(Rules rules, const QString &where);
    // Sends the command and waits for its reply.
    Reply ask(const QByteArray &command, const CommandSet::ReplyTiming &timing);
    Reply receive(const CommandSet::ReplyTiming &timing);

    ReaderLink &link_;
};
