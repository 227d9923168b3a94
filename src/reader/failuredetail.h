#pragma once

#include "commandset.h"
#include "readerexchanges.h"
#include "reply.h"

#include <QString>

// What the operator reads under a message that stops an operation: what ended the wait (no
// answer within the time-out, the line lost, or the status code the reader sent) and how far
// the operation had come. One or two short sentences; empty where the exchange did not fail.
// A reader that did not answer, or a line that was lost, is named by its device, so that a wrong
// port (a default that is some other serial port) shows at once.
class FailureDetail
{
public:
    // An identification that was not accepted.
    static QString identification(const Reply &reply, const QString &device);
    // A failed write of the character for address, after written characters went through; total
    // is the count of characters taken when the write started.
    static QString write(const ReaderExchanges::ByteWritten &byte, char letter, int address,
                         int written, int total, const QString &device);
    // A failed read of address, after read addresses went through.
    static QString read(const ReaderExchanges::ByteRead &byte, char letter, int address, int read,
                        const QString &device);
    // A dump that brought no data.
    static QString dump(const Reply &reply, char letter, const QString &device);
    // A reader still sending when the wait for the rest of its reply gave up, after count bytes.
    static QString stillSending(qsizetype count);

private:
    // "Stopped at address 256 of the 8bit memory: " or, for a letter of no memory,
    // "Stopped at address 256: ".
    static QString stoppedAt(CommandSet::Access access, char letter, int address);
    // "the 8bit memory", or an empty text for a letter of no memory.
    static QString memory(CommandSet::Access access, char letter);
    // What ended the wait for a one-character status that did not let the operation go on.
    static QString statusEnd(const Reply &status, const CommandSet::ReplyTiming &timing,
                             const QString &device);
    static QString characters(int count);
};
