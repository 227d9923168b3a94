#pragma once

#include "commport.h"
#include "readerexchanges.h"
#include "replytimes.h"

#include <QByteArray>
#include <QString>
#include <optional>

class ReaderLink;

// The reader check's reads and writes of a range, through RangeLoop, under the strict rules:
// every reply timed, and a failure given as the reason a check shows, with what the reader
// still sent after it.
class ReaderCheckRanges
{
public:
    // Scratch: the range ends at its first failure or on a stop (the scratch area itself).
    // PutBack: a stop is not heeded, and a write goes on past a byte that failed, so that as
    // many of the original bytes as can be are back (the restore).
    enum class Mode { Scratch, PutBack };

    // stopRequested is the check's own, read before each address of a Scratch range.
    ReaderCheckRanges(ReaderLink &link, ReaderExchanges &exchanges, const bool &stopRequested);

    // The port checked, whose device the failures name.
    void setPort(CommPort port);
    QString portDevice() const;

    // Reads length bytes from from on into bytes. The failure as the reason to give, or none;
    // a Scratch read also ends early, with no failure, on a stop.
    std::optional<QString> read(char letter, int from, int length, QByteArray &bytes,
                                ReplyTimes &times, Mode mode);
    // Writes bytes from from on; written counts the bytes whose command went out. The first
    // failure, or none.
    std::optional<QString> write(char letter, int from, const QByteArray &bytes, int &written,
                                 ReplyTimes &times, Mode mode);

    // Why a read or write failed: a status the check does not take as good, with its address,
    // or the message and what ended the wait. read and written count the bytes before it.
    QString readFailure(const ReaderExchanges::ByteRead &byte, char letter, int address,
                        int read) const;
    QString writeFailure(const ReaderExchanges::ByteWritten &byte, char letter, int address,
                         int written, int total) const;
    // What a failed exchange left coming off the line, set aside now until it is quiet, as an
    // addition to a failure's text; empty when nothing came.
    QString setAsideText();

    // A read's status and data times.
    static void timeRead(ReplyTimes &times, const ReaderExchanges::ByteRead &byte);

private:
    ReaderLink &link_;
    ReaderExchanges &exchanges_;
    const bool &stopRequested_;
    CommPort port_ = CommPort::One;
};
