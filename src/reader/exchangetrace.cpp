/*
 * Recognises a command from its raw bytes, times the reply bytes that follow and hands a finished
 * record to the sink. sent() must come first, since it sets the awaited command and the moment
 * reply times count from; receiving() then notes arrivals, and replied() builds the record through
 * recordOf(). A read with a good status stays awaited for a second reply, while other commands are
 * forgotten after one. With no command awaited, replied() yields nothing.
 */
#include "exchangetrace.h"

#include <utility>

namespace {

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;

constexpr char kCarriageReturn = '\r';
// The letter, then the carriage return.
constexpr qsizetype kDumpLength = 2;

// The device and the access a command letter stands for.
std::optional<std::pair<CommandSet::Device, CommandSet::Access>> accessOf(char letter)
{
    const CommandSet &reader = CommandSet::reader();
    // The first device and access whose letter matches win, with write tried before read and read
    // before dump.
    for (const CommandSet::DeviceEntry &entry : reader.devices()) {
        for (const CommandSet::Access access :
             {CommandSet::Access::Write, CommandSet::Access::Read, CommandSet::Access::Dump}) {
            if (reader.letter(access, entry.device) == letter)
                return std::make_pair(entry.device, access);
        }
    }
    return std::nullopt;
}

std::optional<int> addressIn(const QByteArray &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    // toInt() alone would also take a sign or surrounding spaces, so "+5" is turned away here;
    // "007" passes as 7.
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
    }
    bool ok = false;
    // Digits too large for an int, such as 2147483648, leave ok false and give no address.
    const int address = digits.toInt(&ok);
    return ok ? std::optional<int>(address) : std::nullopt;
}

CommandSet::Access accessOf(Kind kind)
{
    return kind == Kind::WriteStatus ? CommandSet::Access::Write : CommandSet::Access::Read;
}

} // namespace

ExchangeTrace::ExchangeTrace(Clock::time_point started, Sink sink)
    : started_(started), sink_(std::move(sink))
{}

std::optional<ExchangeTrace::Command> ExchangeTrace::commandOf(const QByteArray &bytes)
{
    if (bytes == CommandSet::identifyCommand())
        return Command{Kind::Identify, std::nullopt, std::nullopt};
    if (bytes.size() < kDumpLength || !bytes.endsWith(kCarriageReturn))
        return std::nullopt;
    const auto access = accessOf(bytes.at(0));
    if (!access)
        return std::nullopt;
    const auto [device, how] = *access;
    // Drops the letter and the carriage return: a letter, "256" and the return are five bytes,
    // leaving the three digits.
    const QByteArray body = bytes.mid(1, bytes.size() - kDumpLength);
    switch (how) {
    case CommandSet::Access::Dump:
        if (!body.isEmpty())
            return std::nullopt;
        return Command{Kind::DumpFirstByte, device, std::nullopt};
    case CommandSet::Access::Read: {
        const std::optional<int> address = addressIn(body);
        if (!address)
            return std::nullopt;
        return Command{Kind::ReadStatus, device, address};
    }
    // A body of "2567" is address 256 and the data byte '7'.
    case CommandSet::Access::Write: {
        // The data byte comes last, and may be a digit itself.
        const std::optional<int> address = addressIn(body.chopped(1));
        if (body.isEmpty() || !address)
            return std::nullopt;
        return Command{Kind::WriteStatus, device, address};
    }
    }
    Q_UNREACHABLE();
}

ExchangeRecord ExchangeTrace::recordOf(const Command &command, const QByteArray &bytes, End end,
                                       std::optional<Clock::duration> firstByte,
                                       std::optional<Clock::duration> lastByte)
{
    ExchangeRecord record;
    record.kind = command.kind;
    record.device = command.device;
    record.address = command.address;
    // Only these two ends mean the whole reply came; after the others a status is not judged and
    // no last-byte time is kept.
    const bool complete = end == End::CarriageReturn || end == End::CharacterLimit;
    switch (end) {
    case End::TimeOut:
        record.ending = Ending::TimeOut;
        break;
    case End::LineLost:
        record.ending = Ending::LineLost;
        break;
    case End::Aborted:
        record.ending = Ending::Stopped;
        break;
    case End::CarriageReturn:
    case End::CharacterLimit:
        record.ending = Ending::Answer;
        break;
    }
    if (command.kind == Kind::DumpFirstByte) {
        // A dump ends by silence as often as not: its time is that of its first byte.
        record.replyTime = firstByte;
        // Only a time-out is turned into an answer; a lost line or a stop keeps its ending even
        // when data had begun to come.
        if (firstByte && end == End::TimeOut)
            record.ending = Ending::Answer;
    } else if (complete) {
        record.replyTime = lastByte;
    }
    const bool status = command.kind == Kind::ReadStatus || command.kind == Kind::WriteStatus;
    // The status as the strict rules judge it, less the carriage return that ended it; the
    // record keeps what came, so that a carriage return alone is named too.
    const QByteArray reply = end == End::CarriageReturn ? bytes.chopped(1) : bytes;
    if (status && complete && !CommandSet::goodStrictly(reply, accessOf(command.kind))) {
        record.ending = Ending::Status;
        record.status = bytes;
    }
    return record;
}

void ExchangeTrace::sent(const QByteArray &bytes)
{
    // Taken before the bytes are parsed, so that the parsing does not shorten the measured times.
    sentAt_ = Clock::now();
    awaited_ = commandOf(bytes);
    firstByte_.reset();
    lastByte_.reset();
}

void ExchangeTrace::receiving(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    lastByte_ = Clock::now() - sentAt_;
    if (!firstByte_)
        firstByte_ = lastByte_;
}

void ExchangeTrace::replied(const QByteArray &bytes, End end)
{
    if (!awaited_)
        return;
    ExchangeRecord record = recordOf(*awaited_, bytes, end, firstByte_, lastByte_);
    // sentAt_ does not move between a read's two replies, so both records carry the same start and
    // the data's reply time also counts from the command.
    record.sinceStart = sentAt_ - started_;
    // A good read status is followed by the data, awaited with no command of its own.
    if (awaited_->kind == Kind::ReadStatus && record.ending == Ending::Answer)
        awaited_->kind = Kind::ReadData;
    else
        awaited_.reset();
    // Cleared so that the data of a read is timed by its own bytes, not by those of the status.
    firstByte_.reset();
    lastByte_.reset();
    sink_(record);
}

void ExchangeTrace::closed()
{
    awaited_.reset();
}
