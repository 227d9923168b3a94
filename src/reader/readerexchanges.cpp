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

ReaderExchanges::Identification ReaderExchanges::identify(Rules rules)
{
    Identification result;
    result.reply = link_.send(CommandSet::identifyCommand()) ? receive(CommandSet::kIdentifyReply)
                                                             : link_.unsent();
    result.accepted =
        result.reply.complete() || result.reply.bytes.size() >= CommandSet::kShortestIdentification;
    if (result.reply.end == Reply::End::CharacterLimit)
        mayGoOn();
    else
        mayGoOnAfter(result.reply, rules);
    return result;
}

ReaderExchanges::ByteWritten ReaderExchanges::writeByte(char letter, int address, uchar data,
                                                        Rules rules)
{
    ByteWritten result;
    result.failure = emptyInput(rules, CommandSet::beforeAddress(address));
    if (result.failure) {
        result.outOfStep = true;
        return result;
    }
    result.status = ask(CommandSet::writeCommand(letter, address, data), CommandSet::kWriteStatus);
    if (!result.status.complete()) {
        result.failure = CommandSet::kCardErrorTimeout;
        mayGoOnAfter(result.status, rules);
        return result;
    }
    result.failure = CommandSet::afterWriteStatus(result.status.bytes);
    refuseStatusNotGood(result, CommandSet::Access::Write, rules);
    // A reader that did not take the command as it was meant may go on answering it.
    if (result.statusRefused)
        mayGoOn();
    return result;
}

ReaderExchanges::ByteRead ReaderExchanges::readByte(char letter, int address, Rules rules)
{
    ByteRead result;
    result.failure = emptyInput(rules, CommandSet::beforeAddress(address));
    if (result.failure) {
        result.outOfStep = true;
        return result;
    }
    result.status = ask(CommandSet::readCommand(letter, address), CommandSet::kReadStatus);
    if (!result.status.complete()) {
        result.failure = CommandSet::kCardErrorTimeout;
        mayGoOnAfter(result.status, rules);
        return result;
    }
    result.failure = CommandSet::afterReadStatus(result.status.bytes);
    refuseStatusNotGood(result, CommandSet::Access::Read, rules);
    // A reader that thinks it answered well sends the data byte after the refused status, and
    // maybe more; none of it may become the next command's answer.
    if (result.statusRefused)
        mayGoOn();
    if (result.failure)
        return result;
    result.data = rules == Rules::Strict ? link_.receiveExactly(CommandSet::kReadData.limit,
                                                                CommandSet::kReadData.timeout)
                                         : receive(CommandSet::kReadData);
    if (!result.data->complete()) {
        result.failure = CommandSet::kCardErrorTimeout;
        mayGoOnAfter(*result.data, rules);
    }
    return result;
}

ReaderExchanges::Dump ReaderExchanges::dump(char letter, Rules rules)
{
    Dump result;
    result.failure = emptyInput(rules, CommandSet::kBeforeDump);
    if (result.failure) {
        result.outOfStep = true;
        return result;
    }
    result.reply = ask(CommandSet::dumpCommand(letter), CommandSet::kDumpReply);
    // A reply that ended by its carriage return or filled the limit is data, whatever it holds,
    // and may have more behind it.
    if (result.reply.complete()) {
        mayGoOn();
    } else {
        result.failure = CommandSet::afterSilentDump(result.reply.bytes);
        mayGoOnAfter(result.reply, rules);
    }
    return result;
}

Reply ReaderExchanges::ownCommand(const QByteArray &line)
{
    // Emptied as before the reader's own commands; what is thrown away, the trace shows.
    static_cast<void>(emptyInput(Rules::Window, QString()));
    const Reply reply = ask(line, OwnCommand::kReply);
    if (reply.complete())
        mayGoOn();
    return reply;
}

ReaderLink::SetAside ReaderExchanges::quietAtEnd()
{
    mayGoOn();
    return link_.setAsideTail();
}

std::optional<QString> ReaderExchanges::unanswered(const ReaderLink::SetAside &late,
                                                   const QString &where)
{
    if (late.bytes.isEmpty())
        return std::nullopt;
    QString failure = CommandSet::outOfStep(late.bytes.size(), where);
    if (late.stillSending)
        failure += QStringLiteral("; ") + LinkTrace::kStillSendingText;
    return failure;
}

void ReaderExchanges::mayGoOn()
{
    link_.replyMayGoOn(CommandSet::kReplyTail.limit, CommandSet::kReplyTail.timeout,
                       CommandSet::kTailLongest);
}

void ReaderExchanges::mayGoOnAfter(const Reply &reply, Rules rules)
{
    // A byte that comes just after a time-out's silence is on its way to become the next
    // command's answer. A stop or a lost line leaves nothing to wait for.
    if (rules == Rules::Strict && reply.end == Reply::End::TimeOut)
        mayGoOn();
}

std::optional<QString> ReaderExchanges::emptyInput(Rules rules, const QString &where)
{
    // What came before the run's first command answers nothing of the run and cannot shift it:
    // a reader's greeting, an adapter's glitch as the port opened.
    const bool beforeFirstCommand = !link_.anyCommandSent();
    const QByteArray thrown = link_.clearInput();
    if (rules != Rules::Strict || thrown.isEmpty() || beforeFirstCommand)
        return std::nullopt;
    return CommandSet::outOfStep(thrown.size(), where);
}

Reply ReaderExchanges::ask(const QByteArray &command, const CommandSet::ReplyTiming &timing)
{
    if (!link_.send(command))
        return link_.unsent();
    return receive(timing);
}

Reply ReaderExchanges::receive(const CommandSet::ReplyTiming &timing)
{
    return link_.receive(timing.limit, timing.timeout);
}
