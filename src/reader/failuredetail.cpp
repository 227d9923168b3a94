/*
 * Turns a failed exchange into the sentences an operator reads. Each text about a reply is chosen
 * by how that reply ended; for a write or a read it joins a cause, often from statusEnd(), to a
 * place from stoppedAt(), which asks memory() for the name behind the command letter. No state is
 * kept between calls: the texts come from the arguments and the command set. A complete
 * identification, data reply or dump gives an empty text.
 */
#include "failuredetail.h"

#include "timetext.h"

#include <chrono>

namespace {

using Access = CommandSet::Access;

qint64 milliseconds(const CommandSet::ReplyTiming &timing)
{
    return static_cast<qint64>(timing.timeout.count());
}

// The status must hold at least one byte, which the callers check first. The unsigned cast shows
// 0xC1 as 193 rather than -63.
int code(const QByteArray &status)
{
    return static_cast<uchar>(status.at(0));
}

} // namespace

QString FailureDetail::identification(const Reply &reply, const QString &device)
{
    const int count = static_cast<int>(reply.bytes.size());
    switch (reply.end) {
    case Reply::End::CarriageReturn:
    case Reply::End::CharacterLimit:
        return QString();
    case Reply::End::TimeOut:
        if (count == 0)
            return QStringLiteral("No answer from %1 within %2 ms.")
                .arg(device)
                .arg(milliseconds(CommandSet::kIdentifyReply));
        // The two-argument arg() fills %1 and %2 in one go, so the next two calls take %3 and %4.
        return QStringLiteral("Only %1 came from %2, then nothing within %3 ms; an "
                              "identification has at least %4.")
            .arg(characters(count), device)
            .arg(milliseconds(CommandSet::kIdentifyReply))
            .arg(CommandSet::kShortestIdentification);
    case Reply::End::LineLost:
        if (count == 0)
            return QStringLiteral("The line to %1 was lost before an answer came.").arg(device);
        return QStringLiteral("The line to %1 was lost after %2 of the answer.")
            .arg(device, characters(count));
    case Reply::End::Aborted:
        return QStringLiteral("The wait for the answer was stopped.");
    }
    Q_UNREACHABLE();
}

QString FailureDetail::write(const ReaderExchanges::ByteWritten &byte, char letter, int address,
                             int written, int total, const QString &device)
{
    // With status 0x41 at address 256 of the 8bit memory, written 256 and total 512, this gives
    // "The reader sent status code 65. Stopped at address 256 of the 8bit memory: 256 of 512
    // characters written."
    return statusEnd(byte.status, CommandSet::kWriteStatus, device) + QLatin1Char(' ') +
           stoppedAt(Access::Write, letter, address) +
           QStringLiteral("%1 of %2 written.").arg(written).arg(characters(total));
}

QString FailureDetail::read(const ReaderExchanges::ByteRead &byte, char letter, int address,
                            int read, const QString &device)
{
    QString end;
    // Without a data reply the read ended at its status, so the end of the status is explained;
    // with one, the status had been passed and the end of the data reply is what counts.
    if (!byte.data) {
        end = statusEnd(byte.status, CommandSet::kReadStatus, device);
    } else {
        switch (byte.data->end) {
        case Reply::End::CarriageReturn:
        case Reply::End::CharacterLimit:
            return QString();
        case Reply::End::TimeOut:
            end = QStringLiteral("The status came, then no data character from %1 within %2 ms.")
                      .arg(device)
                      .arg(milliseconds(CommandSet::kReadData));
            break;
        case Reply::End::LineLost:
            end = QStringLiteral("The status came, then the line to %1 was lost.").arg(device);
            break;
        case Reply::End::Aborted:
            end = QStringLiteral("The status came, then the wait was stopped.");
            break;
        }
    }
    // The total is the fixed count of a full read, not one passed in as for a write.
    return end + QLatin1Char(' ') + stoppedAt(Access::Read, letter, address) +
           QStringLiteral("%1 of %2 read.").arg(read).arg(characters(CommandSet::kReadCount));
}

QString FailureDetail::dump(const Reply &reply, char letter, const QString &device)
{
    // A complete reply is no failure here, whatever its bytes are.
    if (reply.complete())
        return QString();
    const QString dumped = memory(Access::Dump, letter);
    // Carries its own leading space, so that the texts read on whether or not the letter names a
    // memory.
    const QString ofMemory = dumped.isEmpty() ? QString() : QStringLiteral(" of ") + dumped;
    if (reply.bytes.isEmpty()) {
        switch (reply.end) {
        case Reply::End::TimeOut:
            return QStringLiteral("No answer from %1 within %2 ms to the dump%3.")
                .arg(device)
                .arg(milliseconds(CommandSet::kDumpReply))
                .arg(ofMemory);
        case Reply::End::LineLost:
            return QStringLiteral("The line to %1 was lost before the dump%2 brought any data.")
                .arg(device, ofMemory);
        default:
            return QStringLiteral("The dump%1 was stopped before any data came.").arg(ofMemory);
        }
    }
    // Bytes in a reply that did not complete are taken as a status sent instead of data; only the
    // first one is named, in decimal.
    const QString sent = QStringLiteral("The reader sent status code %1 in place of the dump%2")
                             .arg(code(reply.bytes))
                             .arg(ofMemory);
    switch (reply.end) {
    case Reply::End::LineLost:
        return sent + QStringLiteral(", then the line to %1 was lost.").arg(device);
    case Reply::End::Aborted:
        return sent + QStringLiteral(", then the wait was stopped.");
    // After a time-out the status code is all there is to tell, so the sentence just ends.
    default:
        return sent + QLatin1Char('.');
    }
}

QString FailureDetail::stillSending(qsizetype count)
{
    return QStringLiteral("%1 more %2 came after its reply, and it was still sending when the "
                          "wait for quiet ended, %3 s after it began.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
        .arg(TimeText::shownSeconds(CommandSet::kTailLongest));
}

QString FailureDetail::stoppedAt(Access access, char letter, int address)
{
    const QString where = memory(access, letter);
    return where.isEmpty()
               ? QStringLiteral("Stopped at address %1: ").arg(address)
               : QStringLiteral("Stopped at address %1 of %2: ").arg(address).arg(where);
}

QString FailureDetail::memory(Access access, char letter)
{
    const CommandSet &reader = CommandSet::reader();
    for (const CommandSet::DeviceEntry &entry : reader.devices()) {
        // The letter is matched for this access alone: a read letter finds nothing under Dump
        // unless a device is dumped by that letter too.
        if (reader.letter(access, entry.device) == letter)
            return QStringLiteral("the %1 memory").arg(reader.name(entry.device));
    }
    return QString();
}

QString FailureDetail::statusEnd(const Reply &status, const CommandSet::ReplyTiming &timing,
                                 const QString &device)
{
    switch (status.end) {
    case Reply::End::CarriageReturn:
    case Reply::End::CharacterLimit:
        // code() needs a first byte; a complete status without one leaves the cause empty.
        if (status.bytes.isEmpty())
            return QString();
        return QStringLiteral("The reader sent status code %1.").arg(code(status.bytes));
    case Reply::End::TimeOut:
        return QStringLiteral("No status from %1 within %2 ms.")
            .arg(device)
            .arg(milliseconds(timing));
    case Reply::End::LineLost:
        return QStringLiteral("The line to %1 was lost waiting for the status.").arg(device);
    case Reply::End::Aborted:
        return QStringLiteral("The wait for the status was stopped.");
    }
    Q_UNREACHABLE();
}

QString FailureDetail::characters(int count)
{
    // A total of 1 thus reads "0 of 1 character written."
    return count == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(count);
}
