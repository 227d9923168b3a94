/*
 * Counts the replies to the command last sent and keeps a warning where a carriage return ended
 * one that should have held data; sent() has to come before the replies it leads to, since it
 * stores the command and restarts the count that replied() tests.
 */
#include "carriagereturnwatch.h"

#include "commandset.h"

namespace {

constexpr int kDataReply = 2; // the status comes first
constexpr qsizetype kLetterLength = 1;
constexpr qsizetype kEndLength = 1;

// The address of a read command: its digits between the letter and the carriage return.
QString addressOf(const QByteArray &command)
{
    // The letter and the end take a byte each: of 5 bytes, the 3 between them are left.
    const QByteArray digits =
        command.mid(kLetterLength, command.size() - kLetterLength - kEndLength);
    bool number = false;
    const int address = digits.toInt(&number);
    // Going through the number drops leading zeros, so 007 is told as 7.
    return number ? QString::number(address) : QString::fromLatin1(digits);
}

} // namespace

CarriageReturnWatch::CarriageReturnWatch(Watch watch) : watch_(watch) {}

void CarriageReturnWatch::sent(const QByteArray &bytes)
{
    command_ = bytes;
    repliesToCommand_ = 0;
}

void CarriageReturnWatch::replied(const QByteArray &bytes, End end)
{
    ++repliesToCommand_;
    if (end == End::CarriageReturn) {
        // The first reply is the status, so a carriage return there gives no warning.
        if (watch_ == Watch::ReadData && repliesToCommand_ == kDataReply)
            warnings_ << QStringLiteral("warning: a carriage return came as the data character "
                                        "of address %1; it ends the reply, so nothing was read "
                                        "for that address")
                             .arg(addressOf(command_));
        else if (watch_ == Watch::Dump)
            warnings_ << QStringLiteral("warning: the dump ended at a carriage return after %1 of "
                                        "%2 bytes; it ends the reply, so the bytes after it were "
                                        "not taken")
                             .arg(bytes.size() - kEndLength)
                             .arg(CommandSet::kDumpReply.limit);
    }
}
