#pragma once

#include "bytedifference.h"
#include "commport.h"
#include "reply.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a reader check says, in one place: the names of its suites, checks and properties as a
// report has them, and the reasons a person reads at a glance for each verdict.
class ReaderCheckTexts
{
public:
    // The suite of the checks of the reader as a whole; each memory's is its name.
    static const QString kReaderSuite;
    static const QString kOpenCheck;
    static const QString kIdentificationCheck;
    static const QString kDumpCheck;
    static const QString kReadCheck;
    static const QString kScratchCheck;
    static const QString kRestoreCheck;
    // The check's name in the trace and the line window.
    static const QString kOperation;

    static const QString kDeviceProperty;
    static const QString kAnswerProperty;
    static const QString kBytesProperty;
    static const QString kDumpLastByteProperty;
    static const QString kStatusesProperty;
    static const QString kFromProperty;
    static const QString kLengthProperty;
    static const QString kOriginalProperty;
    static const QString kBytesAfterReplyProperty;

    static const QString kNothingWritten;
    static const QString kOwnMemoryMissing;
    static const QString kCardRequired;
    static const QString kNoCard;

    // "message: detail", or the message alone when there is no detail.
    static QString failure(const QString &message, const QString &detail);
    // "Comm Port 1 is /dev/ttyUSB0".
    static QString opened(CommPort port, const QString &device);
    // An identification accepted: "\"ANSWER\", its carriage return after 12.3 ms".
    static QString identified(const QString &answer, const Reply &reply);
    // A dump that brought data: "256 bytes, the most a dump brings; first byte after 1.0 ms,
    // last after 266.5 ms".
    static QString dumped(const Reply &reply);
    // What the reader sent as a read's status: its code, or "CR" for the carriage return it
    // sent instead.
    static QString status(const QByteArray &status);
    // The statuses of a row of reads, in address order: "0x05 0x05 CR".
    static QString statusList(const QStringList &statuses);
    // A row of reads that passed: "10 bytes from address 0: 41 42 ...; status 0x05 each".
    static QString readRow(int from, const QByteArray &data, const QStringList &statuses);
    // A status the check does not take as good: "status 0x41 in place of 0x05 at address 3".
    static QString refusedAt(const QString &failure, int address);
    static QString scratchUnread(const QString &failure);
    static QString scratchDiffers(const ByteDifference &difference, int length);
    static QString scratchAlike(int from, int length);
    static QString restoreDiffers(const ByteDifference &difference, int length);
    static QString restored(int from, int length);
    static QString notRestored(const QString &failure);
    // What came after a reply had ended, to add to a reason: "; 3 bytes set aside" and
    // "; the reader did not stop sending".
    static QString moreBytes(qsizetype count);
    static QString stillSending();
};
