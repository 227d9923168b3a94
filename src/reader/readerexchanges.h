#pragma once

#include "commandset.h"
#include "reply.h"

#include <QByteArray>
#include <QString>
#include <optional>

class ReaderLink;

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
    // good read status is the data whatever it is, a carriage return included.
    enum class Rules { Window, Strict };

    struct ByteWritten
    {
        Reply status;
        std::optional<QString> failure;
        // The failure is a status the strict rules refused, which the window's would have let go.
        bool statusRefused = false;
    };

    struct ByteRead
    {
        Reply status;
        // Asked for only after a status that lets the read go on.
        std::optional<Reply> data;
        std::optional<QString> failure;
        bool statusRefused = false;
    };

    struct Dump
    {
        Reply reply;
        std::optional<QString> failure;
    };

    explicit ReaderExchanges(ReaderLink &link);

    // No emptying of the receive buffer first: the identification never did.
    // An identification or a dump that may be followed by more than it took tells the link
    // so, which sets what follows aside (ReaderLink::replyMayGoOn()).
    Identification identify();
    ByteWritten writeByte(char letter, int address, uchar data, Rules rules = Rules::Window);
    ByteRead readByte(char letter, int address, Rules rules = Rules::Window);
    Dump dump(char letter);
    // A command of the operator's own, carriage return included: the receive buffer emptied,
    // the command sent, its reply taken as OwnCommand says. Whatever ended the reply may have
    // more behind it, which is set aside.
    Reply ownCommand(const QByteArray &line);

private:
    void mayGoOn();
    // Empties the receive buffer, sends the command and waits for its reply.
    Reply ask(const QByteArray &command, const CommandSet::ReplyTiming &timing);
    Reply receive(const CommandSet::ReplyTiming &timing);

    ReaderLink &link_;
};
