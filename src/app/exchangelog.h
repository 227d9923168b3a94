#pragma once

#include "exchangerecord.h"
#include "regularfilecheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The log of a long run: one CSV row per exchange (the round, the seconds since the start, the
// kind of command, the memory, the address, the reply time in milliseconds and how it ended),
// under a header line, written as the run goes so that a run that is killed leaves every row
// written until then, and never half a row.
//
// A file goes through the same checks as the images: OutputFile puts the header in a file of
// its own and gives it the target's name (a FIFO, a device, a socket, a folder, a link that the
// protected_symlinks rule would not follow, are refused before anything is written; an old file
// gives its permissions), and the rows are then appended to that file, opened in the folder the
// look found and through no link. Appending keeps the rows of a killed run under the name the
// user gave; a file committed only at the end would lose them all. "-" is the standard output,
// which may be anything but the line to a reader. Rows go out in whole rows, in writes no longer
// than a pipe takes in one piece; a write the disk cuts short is undone to the last whole row.
class ExchangeLog
{
public:
    // The path "-" is the standard output.
    static const QString kStandardOutput;
    // "round,seconds,command,memory,address,reply_ms,ending".
    static const QByteArray kHeader;

    ExchangeLog(const QString &path, const QList<RegularFileCheck::Port> &ports);
    ~ExchangeLog();
    ExchangeLog(const ExchangeLog &) = delete;
    ExchangeLog &operator=(const ExchangeLog &) = delete;

    // Looks at the target, writes the header under its name and opens it for the rows; false,
    // with error(), when the target is refused or cannot be written.
    bool open();
    // Keeps the exchange's row for the next flush().
    void add(int round, const ExchangeRecord &record);
    // Writes the rows kept; false, with error(), when they could not all be written (the log
    // then ends at its last whole row, and takes no more).
    bool flush();
    // Flushes, puts the file on the disk and closes it; false, with error(), when that fails.
    bool close();
    QString error() const { return error_; }

    // One row, its line feed included; text fields quoted where CSV needs it.
    static QByteArray row(int round, const ExchangeRecord &record);
    // A field as CSV has it: in double quotes, with its own doubled, when it holds a comma, a
    // quote or a line break.
    static QByteArray field(const QString &text);

private:
    bool openFile();
    bool openStandardOutput();
    bool fail(const QString &reason);
    bool writeRows(const QByteArray &rows);

    QString path_;
    QList<RegularFileCheck::Port> ports_;
    int descriptor_ = -1;
    bool ownDescriptor_ = false;
    QByteArray pending_;
    QString error_;
};
