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

    struct ByteWritten
    {
        Reply status;
        std::optional<QString> failure;
    };

    struct ByteRead
    {
        Reply status;
        // Asked for only after a status that lets the read go on.
        std::optional<Reply> data;
        std::optional<QString> failure;
    };

    struct Dump
    {
        Reply reply;
        std::optional<QString> failure;
    };

    explicit ReaderExchanges(ReaderLink &link);

    // No emptying of the receive buffer first: the identification never did.
    Identification identify();
    ByteWritten writeByte(char letter, int address, uchar data);
    ByteRead readByte(char letter, int address);
    // The same exchange, but the byte after a good status is the data whatever it is, a
    // carriage return included: exactly one byte follows. For whole images, where every byte
    // value must come through; the window's read keeps the rule of readByte().
    ByteRead readWholeByte(char letter, int address);
    Dump dump(char letter);

private:
    enum class DataFraming { EndsAtCarriageReturn, OneByte };

    ByteRead read(char letter, int address, DataFraming framing);
    // Empties the receive buffer, sends the command and waits for its reply.
    Reply ask(const QByteArray &command, const CommandSet::ReplyTiming &timing);
    Reply receive(const CommandSet::ReplyTiming &timing);

    ReaderLink &link_;
};
