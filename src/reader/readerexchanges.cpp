#include "readerexchanges.h"

#include "owncommand.h"
#include "readerlink.h"

namespace {

// Under the strict rules a status that the command set lets go on must still be the good one.
template <class Exchange>
void refuseStatusNotGood(Exchange &result, CommandSet::Access access, ReaderExchanges::Rules rules)
{
    if (result.failure || rules != ReaderExchanges::Rules::Strict ||
        CommandSet::goodStrictly(result.status.bytes, access))
        return;
    result.failure = CommandSet::notGoodStatus(result.status.bytes);
    result.statusRefused = true;
}

} // namespace

ReaderExchanges::ReaderExchanges(ReaderLink &link) : link_(link) {}

ReaderExchanges::Identification ReaderExchanges::identify()
{
    Identification result;
    result.reply = link_.send(CommandSet::identifyCommand()) ? receive(CommandSet::kIdentifyReply)
                                                             : link_.unsent();
    result.accepted =
        result.reply.complete() || result.reply.bytes.size() >= CommandSet::kShortestIdentification;
    if (result.reply.end == Reply::End::CharacterLimit)
        mayGoOn();
    return result;
}

ReaderExchanges::ByteWritten ReaderExchanges::writeByte(char letter, int address, uchar data,
                                                        Rules rules)
{
    ByteWritten result;
    result.status = ask(CommandSet::writeCommand(letter, address, data), CommandSet::kWriteStatus);
    if (!result.status.complete()) {
        result.failure = CommandSet::kCardErrorTimeout;
        return result;
    }
    result.failure = CommandSet::afterWriteStatus(result.status.bytes);
    refuseStatusNotGood(result, CommandSet::Access::Write, rules);
    return result;
}

ReaderExchanges::ByteRead ReaderExchanges::readByte(char letter, int address, Rules rules)
{
    ByteRead result;
    result.status = ask(CommandSet::readCommand(letter, address), CommandSet::kReadStatus);
    if (!result.status.complete()) {
        result.failure = CommandSet::kCardErrorTimeout;
        return result;
    }
    result.failure = CommandSet::afterReadStatus(result.status.bytes);
    refuseStatusNotGood(result, CommandSet::Access::Read, rules);
    // A reader that thinks it answered well sends the data byte after the refused status; it
    // must not become the next command's answer.
    if (result.statusRefused)
        link_.replyMayGoOn(CommandSet::kReadData.limit, CommandSet::kReadData.timeout);
    if (result.failure)
        return result;
    result.data = rules == Rules::Strict ? link_.receiveExactly(CommandSet::kReadData.limit,
                                                                CommandSet::kReadData.timeout)
                                         : receive(CommandSet::kReadData);
    if (!result.data->complete())
        result.failure = CommandSet::kCardErrorTimeout;
    return result;
}

ReaderExchanges::Dump ReaderExchanges::dump(char letter)
{
    Dump result;
    result.reply = ask(CommandSet::dumpCommand(letter), CommandSet::kDumpReply);
    // A reply that ended by its carriage return or filled the limit is data, whatever it holds,
    // and may have more behind it.
    if (result.reply.complete())
        mayGoOn();
    else
        result.failure = CommandSet::afterSilentDump(result.reply.bytes);
    return result;
}

Reply ReaderExchanges::ownCommand(const QByteArray &line)
{
    const Reply reply = ask(line, OwnCommand::kReply);
    if (reply.complete())
        mayGoOn();
    return reply;
}

void ReaderExchanges::mayGoOn()
{
    link_.replyMayGoOn(CommandSet::kReplyTail.limit, CommandSet::kReplyTail.timeout);
}

Reply ReaderExchanges::ask(const QByteArray &command, const CommandSet::ReplyTiming &timing)
{
    link_.clearInput();
    if (!link_.send(command))
        return link_.unsent();
    return receive(timing);
}

Reply ReaderExchanges::receive(const CommandSet::ReplyTiming &timing)
{
    return link_.receive(timing.limit, timing.timeout);
}
