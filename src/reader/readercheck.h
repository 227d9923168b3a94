#pragma once

#include "checkrequest.h"
#include "checkresult.h"
#include "commandset.h"
#include "readercheckranges.h"
#include "readerexchanges.h"
#include "readerlink.h"
#include "replytimes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class CheckObserver;
class ReaderLink;

// A whole check of a reader in one go, through the reader's own exchanges: the identification;
// each memory's dump and a read from its first address; when asked, a scratch area written with
// a pattern, read back and compared, and its original bytes written back and verified. Every
// reply is timed. A card that is not inserted leaves its memory's checks out (or fails them,
// when a card is required); the reader's own memory must always answer. The port is opened
// once for the whole check and closed at its end.
class ReaderCheck
{
public:
    // A scratch area whose original bytes could not be put back: they are what the user needs
    // to put them back by hand.
    struct Unrestored
    {
        CommandSet::Device device;
        int from;
        QByteArray original;
    };

    // Which reader was checked, for a report that names it.
    struct Checked
    {
        // Its identification as shown; empty when none was accepted.
        QString identification;
        // The device as given for the port, and the path the port was opened by, links
        // resolved; the path is empty when the port did not open.
        QString device;
        QString devicePath;
    };

    struct Outcome
    {
        Checked reader;
        QList<CheckResult> checks;
        ReplyTimes times;
        // The check ended early on a stop: the checks are those done until then.
        bool stopped = false;
        QList<Unrestored> unrestored;

        bool failed() const;
    };

    ReaderCheck(ReaderLink &link, CheckObserver &observer);

    Outcome run(const CheckRequest &request);

    // The same check in rounds, for a run of many on a port opened once. openPort() opens it and
    // checks that it opened, as run() does first: the outcome holds that one check, and fails
    // when the port did not open. Each runRound() then makes every other check of run() on the
    // port as it is, and leaves it open; a stop ends the round as it ends run(), and every round
    // after it at once. closePort() closes it at the end.
    Outcome openPort(const CheckRequest &request);
    Outcome runRound(const CheckRequest &request);
    void closePort();

    // Ends the check early. A wait for the reader in progress is left at once, except while the
    // scratch area is being written: there the exchange under way ends, the original bytes go
    // back, and only then does the check end. A stop while they go back changes nothing.
    void stop();

    // The bytes written to a scratch area of this length: 0x00, 0xFF, 0x55, 0xAA, a carriage
    // return and a line feed, over and over, so that every bit and the bytes that end lines
    // go through the reader both ways.
    static QByteArray scratchPattern(int length);

private:
    void checkAll(const CheckRequest &request, Outcome &outcome);
    void identify(Outcome &outcome);
    void checkDump(CommandSet::Device device, Outcome &outcome);
    void checkRead(CommandSet::Device device, Outcome &outcome);
    void checkScratch(CommandSet::Device device, const CheckRequest::Scratch &scratch,
                      Outcome &outcome);
    void restore(CommandSet::Device device, int from, const QByteArray &original, Outcome &outcome);

    // What a reply that may have been cut off, or an exchange that failed, left coming off the
    // line, set aside until it was quiet (so that none of it is taken for the next reply), in
    // the check: how many bytes came, and a reader that did not stop sending fails it.
    void noteSetAside(CheckResult &check, const ReaderLink::SetAside &tail);
    // A check of reads or writes ends with the line quiet, as a strict run does: an answer the
    // reader sent twice or late would otherwise be taken for the next check's. What came fails
    // a check that passed, and is named in one that failed.
    void quietAfterRow(CheckResult &check, int lastAddress);
    // A check of a memory whose card is missing, found so now or before.
    CheckResult missingCard(CommandSet::Device device, const QString &name);
    void markMissing(CommandSet::Device device, CheckResult &check);
    bool cardMissing(CommandSet::Device device) const;
    // A check that starts now.
    CheckResult result(const QString &suite, const QString &name);
    void report(Outcome &outcome, CheckResult result, const ReplyTimes &times);

    ReaderLink &link_;
    ReaderExchanges exchanges_;
    CheckObserver &observer_;
    bool requireCard_ = false;
    QList<CommandSet::Device> missingCards_;
    bool stopRequested_ = false;
    // While the scratch area may hold the pattern: a stop waits for the exchange under way.
    bool writingScratch_ = false;
    Reply::Clock::time_point checkStarted_;
    // Reads the stop flag above.
    ReaderCheckRanges ranges_;
};
