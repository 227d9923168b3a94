// What a burn-in keeps of its rounds and prints of them: the counts of each check, the failed
// rounds it names, the reply times and failure rates by kind, the line of a round and the
// summary. Pure, no line.

#include "burnintally.h"
#include "readerchecktexts.h"

#include <QTest>

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;
using Verdict = CheckResult::Verdict;
using std::chrono::milliseconds;

namespace {

// The reason stays empty unless a test passes one; in this file only a failing dump gets one.
CheckResult check(const QString &suite, const QString &name, Verdict verdict,
                  const QString &reason = QString())
{
    CheckResult result;
    result.suite = suite;
    result.name = name;
    result.verdict = verdict;
    result.reason = reason;
    return result;
}

// Pass std::nullopt for an exchange that got no reply: replyTime is then left as the record was
// constructed, and no zero is written that could pass for a very fast answer. The ending is set
// separately, so a time-out needs both std::nullopt and Ending::TimeOut.
ExchangeRecord exchange(Kind kind, std::optional<int> ms, Ending ending = Ending::Answer)
{
    ExchangeRecord record;
    record.kind = kind;
    if (ms)
        record.replyTime = milliseconds(*ms);
    record.ending = ending;
    return record;
}

// A round of three checks: the identification passes, the dump fails when told to, the read
// is left out when told to.
QList<CheckResult> round(bool dumpFails, bool readSkipped, int number)
{
    // The failure reason carries the round number, so a test can tell which round a reason was
    // kept from: round 8 gives "no reply 8". The three checks keep the same names and order in
    // each round, which lets the tally add them up across rounds.
    return {check(ReaderCheckTexts::kReaderSuite, QStringLiteral("identification"), Verdict::Pass),
            check(QStringLiteral("8bit"), QStringLiteral("dump"),
                  dumpFails ? Verdict::Fail : Verdict::Pass,
                  dumpFails ? QStringLiteral("no reply %1").arg(number) : QString()),
            check(QStringLiteral("8bit"), QStringLiteral("read"),
                  readSkipped ? Verdict::Skip : Verdict::Pass)};
}

// Matches on the name alone, which is enough while the three names that round() uses differ. The
// result points at an element and is no copy, so the tests look it up after their last endRound().
// A name that was never tallied gives nullptr.
const BurnInTally::CheckTally *tallyOf(const BurnInTally &tally, const QString &name)
{
    for (const BurnInTally::CheckTally &check : tally.checks()) {
        if (check.name == name)
            return &check;
    }
    return nullptr;
}

} // namespace

// Each test fills a BurnInTally of its own, so the tests share no state and can run in any order.
// A slot ending in _data supplies the rows for the slot of the same name without that ending,
// which Qt Test runs once per row.
class TestBurnInTally : public QObject
{
    Q_OBJECT

private slots:
    void countsEachCheck();
    void namesTheFirstFailedRounds();
    void stoppedRoundIsNotCounted();
    void timesAndFailureRatesByKind();
    void roundLine_data();
    void roundLine();
    void duration_data();
    void duration();
    void summary();
};

void TestBurnInTally::countsEachCheck()
{
    BurnInTally tally;
    // Over rounds 1 to 10 the dump fails in 4 and 8 and the read is skipped in 5 and 10. The two
    // never meet in one round (that would first happen in round 20), so the failed and skipped
    // counts can be checked apart.
    for (int number = 1; number <= 10; ++number)
        tally.endRound(round(number % 4 == 0, number % 5 == 0, number), false);

    QCOMPARE(tally.rounds(), 10);
    QCOMPARE(tally.failedRounds(), 2);
    QVERIFY(tally.anyFailed());
    // Ten rounds of three checks must still give three entries: a check seen again adds to its own
    // entry.
    QCOMPARE(tally.checks().size(), 3);
    const BurnInTally::CheckTally *dump = tallyOf(tally, QStringLiteral("dump"));
    const BurnInTally::CheckTally *read = tallyOf(tally, QStringLiteral("read"));
    // QVERIFY leaves the test function when it fails, so the pointers are not followed below if a
    // check is missing.
    QVERIFY(dump && read);
    QCOMPARE(dump->passed, 8);
    QCOMPARE(dump->failed, 2);
    QCOMPARE(dump->skipped, 0);
    QCOMPARE(read->passed, 8);
    QCOMPARE(read->skipped, 2);
    // Left out is no failure.
    QCOMPARE(read->failed, 0);
    QCOMPARE(dump->firstFailures.size(), 2);
    QCOMPARE(dump->firstFailures.at(0).round, 4);
    QCOMPARE(dump->firstFailures.at(1).round, 8);
    QCOMPARE(dump->firstFailures.at(1).reason, QStringLiteral("no reply 8"));

    // A round whose only irregularity is a skipped check must not make the burn-in count as
    // failed.
    BurnInTally skipsOnly;
    skipsOnly.endRound(round(false, true, 1), false);
    QVERIFY(!skipsOnly.anyFailed());
}

void TestBurnInTally::namesTheFirstFailedRounds()
{
    BurnInTally tally;
    // Rounds 4 to 30 fail, which is 27 failures and more than the tally names, so the cut-off is
    // reached.
    for (int number = 1; number <= 30; ++number)
        tally.endRound(round(number > 3, false, number), false);

    const BurnInTally::CheckTally *dump = tallyOf(tally, QStringLiteral("dump"));
    QVERIFY(dump);
    QCOMPARE(dump->failed, 27);
    // The failures are consecutive, so naming rounds 4 to 23 means 20 names, and the 27 - 20 = 7
    // others appear only as "and 7 more". A change to kFailuresNamed also changes the expected
    // last round and the text below.
    QCOMPARE(dump->firstFailures.size(), BurnInTally::kFailuresNamed);
    QCOMPARE(dump->firstFailures.first().round, 4);
    QCOMPARE(dump->firstFailures.last().round, 23);
    const QString text = BurnInTally::failureText(*dump, tally.rounds());
    QVERIFY2(text.startsWith(QStringLiteral("failed in 27 of 30 rounds: 4 (no reply 4), 5 (no "
                                            "reply 5), ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(", 23 (no reply 23), and 7 more")), qPrintable(text));
    // A named round is written as its number followed by a bracket, so "24 (" would show that one
    // name too many was printed.
    QVERIFY(!text.contains(QStringLiteral("24 (")));
}

// Ctrl-C in the middle of a round: its checks (one failed before the stop) and its exchanges
// stay out of the figures, which are those of the rounds finished.
void TestBurnInTally::stoppedRoundIsNotCounted()
{
    BurnInTally tally;
    // Exchanges are added before the endRound() that closes their round. This one belongs to round
    // 1; the two added after that call belong to round 2.
    tally.addExchange(exchange(Kind::Identify, 20));
    tally.endRound(round(false, false, 1), false);
    tally.addExchange(exchange(Kind::Identify, 900));
    tally.addExchange(exchange(Kind::ReadStatus, std::nullopt, Ending::TimeOut));
    // mid(0, 2) keeps the identification and the failed dump and drops the read, like a round
    // broken off before its last check.
    const BurnInTally::Round stopped = tally.endRound(round(true, false, 2).mid(0, 2), true);

    QVERIFY(stopped.stopped);
    // The stopped round still gets the next number and its own time-out count in the returned
    // Round, while the totals stay at one round.
    QCOMPARE(stopped.number, 2);
    QCOMPARE(stopped.timeOuts, 1);
    QCOMPARE(tally.stoppedRound(), std::optional<int>(2));
    QCOMPARE(tally.rounds(), 1);
    QVERIFY(!tally.anyFailed());
    QCOMPARE(tallyOf(tally, QStringLiteral("dump"))->failed, 0);
    QCOMPARE(tally.kind(Kind::Identify).exchanges, std::int64_t(1));
    // The stopped round held a 900 ms identification, so a maximum of 20 shows that its times did
    // not get in.
    QCOMPARE(tally.kind(Kind::Identify).times.summary().maximum, std::optional<double>(20.0));
    QCOMPARE(tally.kind(Kind::ReadStatus).exchanges, std::int64_t(0));
    QVERIFY(tally.summary().contains(QStringLiteral("round 2 was stopped and is not counted")));
}

void TestBurnInTally::timesAndFailureRatesByKind()
{
    BurnInTally tally;
    for (int number = 1; number <= 4; ++number) {
        tally.addExchange(exchange(Kind::Identify, 20 + number));
        tally.addExchange(exchange(Kind::ReadStatus, 2));
        // Read status gets two exchanges a round: 2 ms, then 3 ms, except in round 2, where the
        // second one times out. That makes eight exchanges with seven reply times.
        tally.addExchange(number == 2 ? exchange(Kind::ReadStatus, std::nullopt, Ending::TimeOut)
                                      : exchange(Kind::ReadStatus, 3));
        if (number == 3) {
            ExchangeRecord refused = exchange(Kind::WriteStatus, 4, Ending::Status);
            refused.status = "A";
            tally.addExchange(refused);
        }
        tally.endRound(round(false, false, number), false);
    }

    const BurnInTally::KindTally &identify = tally.kind(Kind::Identify);
    QCOMPARE(identify.exchanges, std::int64_t(4));
    QCOMPARE(identify.failures, std::int64_t(0));
    QCOMPARE(identify.failureRate(), std::optional<double>(0.0));
    QCOMPARE(identify.times.summary().minimum, std::optional<double>(21.0));
    QCOMPARE(identify.times.summary().maximum, std::optional<double>(24.0));
    const BurnInTally::KindTally &status = tally.kind(Kind::ReadStatus);
    QCOMPARE(status.exchanges, std::int64_t(8));
    QCOMPARE(status.failures, std::int64_t(1));
    // One failure in eight exchanges is 0.125, which a double holds exactly, so comparing for
    // equality is sound here.
    QCOMPARE(status.failureRate(), std::optional<double>(0.125));
    QCOMPARE(status.times.count(), std::int64_t(7));
    QCOMPARE(status.times.timeOuts(), std::int64_t(1));
    // A refused status is a failure of its kind, though it came in time.
    const BurnInTally::KindTally &write = tally.kind(Kind::WriteStatus);
    QCOMPARE(write.failureRate(), std::optional<double>(1.0));
    QCOMPARE(write.times.count(), std::int64_t(1));
    // A kind with no exchanges has no failure rate at all, unlike identify above, whose four good
    // exchanges give 0.0.
    QVERIFY(!tally.kind(Kind::DumpFirstByte).failureRate());

    const QStringList lines = tally.timeTable().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + int(ReplyTimes::kKinds.size()));
    for (const char *heading :
         {"count", "min", "median", "p95", "p99", "max", "time-outs", "failed", "failure rate"})
        QVERIFY2(lines.at(0).contains(QLatin1String(heading)), heading);
    // The seven times in order are 2 2 2 2 3 3 3, so the median, the fourth, is 2.0 and the high
    // percentiles are 3.0. The count column holds replies (7), while the rate is taken over all 8
    // exchanges. simplified() collapses the padding between columns, so widths are not tested.
    QCOMPARE(lines.at(2).simplified(),
             QStringLiteral("read status 7 2.0 2.0 3.0 3.0 3.0 1 1 12.5000%"));
    // Rows are found by position below the heading, so reordering the kinds breaks these two
    // checks. Without any reply the time columns show dashes.
    QCOMPARE(lines.at(5).simplified(), QStringLiteral("dump first byte 0 - - - - - 0 0 -"));
}

void TestBurnInTally::roundLine_data()
{
    QTest::addColumn<bool>("dumpFails");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("timeOuts");
    QTest::addColumn<int>("of");
    // Each row sets either "of" or "leftSeconds" and gives -1 for the other; roundLine() picks the
    // overload by whether "of" is above zero.
    QTest::addColumn<int>("leftSeconds");
    QTest::addColumn<QString>("line");

    QTest::newRow("pass, of N")
        << false << false << 0 << 100 << -1
        << "round 1 of 100  PASS  0 of 3 checks failed  slowest 250.0 ms (dump first byte)\n";
    QTest::newRow("fail with time-outs, of N")
        << true << false << 2 << 5 << -1
        << "round 1 of 5  FAIL  1 of 3 checks failed  slowest 250.0 ms (dump first byte), 2 "
           "time-outs\n";
    // 3725 s is 3600 + 2 * 60 + 5, hence "1h 02m 05s". A single time-out is written in the
    // singular, and with no failed check the round still reads PASS.
    QTest::newRow("one time-out, time left")
        << false << false << 1 << -1 << 3725
        << "round 1  1h 02m 05s left  PASS  0 of 3 checks failed  slowest 250.0 ms (dump first "
           "byte), 1 time-out\n";
    QTest::newRow("stopped")
        << false << true << 0 << 10 << -1
        << "round 1 of 10  STOPPED  0 of 3 checks failed  slowest 250.0 ms (dump first byte)\n";
}

void TestBurnInTally::roundLine()
{
    QFETCH(bool, dumpFails);
    QFETCH(bool, stopped);
    QFETCH(int, timeOuts);
    QFETCH(int, of);
    QFETCH(int, leftSeconds);
    QFETCH(QString, line);

    BurnInTally tally;
    tally.addExchange(exchange(Kind::Identify, 20));
    tally.addExchange(exchange(Kind::DumpFirstByte, 250));
    tally.addExchange(exchange(Kind::ReadData, 3));
    for (int count = 0; count < timeOuts; ++count)
        tally.addExchange(exchange(Kind::ReadStatus, std::nullopt, Ending::TimeOut));
    const BurnInTally::Round ended = tally.endRound(round(dumpFails, false, 1), stopped);
    // Of 20, 250 and 3 ms the dump's first byte is slowest. Time-outs carry no reply time, so the
    // rows that add them expect the same kind.
    QCOMPARE(ended.slowestKind, std::optional<Kind>(Kind::DumpFirstByte));
    const QString shown = of > 0 ? BurnInTally::roundLine(ended, of)
                                 : BurnInTally::roundLine(ended, std::chrono::seconds(leftSeconds));
    QCOMPARE(shown, line);
}

void TestBurnInTally::duration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");

    // Leading units that are zero are left out, and the units after the first shown are padded to
    // two digits.
    QTest::newRow("none") << 0 << "0s";
    QTest::newRow("seconds") << 35 << "35s";
    QTest::newRow("a minute") << 60 << "1m 00s";
    QTest::newRow("minutes") << 250 << "4m 10s";
    QTest::newRow("just under an hour") << 3599 << "59m 59s";
    QTest::newRow("eight hours") << 8 * 3600 << "8h 00m 00s";
    // Hours are not turned into days: 90061 s is 25 h, 1 min and 1 s.
    QTest::newRow("a day and more") << 25 * 3600 + 61 << "25h 01m 01s";
}

void TestBurnInTally::duration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(BurnInTally::duration(std::chrono::seconds(seconds)), text);
}

void TestBurnInTally::summary()
{
    BurnInTally tally;
    // Round 2 fails its dump and round 3 skips its read, so two rounds pass: a skipped check does
    // not cost a round its pass.
    for (int number = 1; number <= 3; ++number) {
        tally.addExchange(exchange(Kind::Identify, 20));
        tally.endRound(round(number == 2, number == 3, number), false);
    }
    const QString text = tally.summary();
    QVERIFY2(text.startsWith(QStringLiteral("3 rounds: 2 passed, 1 failed\n")), qPrintable(text));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Gives the first line that starts with the text once its padding is collapsed, or an empty
    // string, which then fails the comparison.
    const auto lineOf = [&lines](const QString &start) {
        for (const QString &line : lines) {
            if (line.simplified().startsWith(start))
                return line.simplified();
        }
        return QString();
    };
    QCOMPARE(lineOf(QStringLiteral("reader identification")),
             QStringLiteral("reader identification 3 0 0"));
    // The 2 in the search text picks the table row with its counts; "8bit dump failed" further
    // down finds the line that names the failed rounds.
    QCOMPARE(lineOf(QStringLiteral("8bit dump 2")), QStringLiteral("8bit dump 2 1 0"));
    QCOMPARE(lineOf(QStringLiteral("8bit read")), QStringLiteral("8bit read 2 0 1"));
    QCOMPARE(lineOf(QStringLiteral("8bit dump failed")),
             QStringLiteral("8bit dump failed in 1 of 3 rounds: 2 (no reply 2)"));
    QCOMPARE(lineOf(QStringLiteral("identify")),
             QStringLiteral("identify 3 20.0 20.0 20.0 20.0 20.0 0 0 0.0000%"));
    QVERIFY(!text.contains(QStringLiteral("stopped")));
}

// No application object is created, as the tally is tested without an event loop or window. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestBurnInTally)
#include "tst_burnintally.moc"
