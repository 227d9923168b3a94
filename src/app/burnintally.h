#pragma once

#include "checkresult.h"
#include "exchangerecord.h"
#include "replyhistogram.h"
#include "replytimes.h"

#include <QList>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// What a burn-in keeps of its rounds, each a whole reader check, however many there are: for
// each check how many rounds passed, failed and were left out, and the first rounds it failed
// in with their reasons; for each kind of reply its times (in a ReplyHistogram, so a run of a
// day takes no more room than a run of a minute) and how many of its exchanges failed. A round
// that a stop ended is not counted: the figures are those of the rounds that were finished.
// Also the texts a person reads of it: a line per round and the summary at the end.
class BurnInTally
{
public:
    // The first failed rounds each check names; the rest are counted.
    static constexpr int kFailuresNamed = 20;

    struct Failure
    {
        int round;
        QString reason;
    };

    struct CheckTally
    {
        QString suite;
        QString name;
        int passed = 0;
        int failed = 0;
        int skipped = 0;
        // The first kFailuresNamed rounds it failed in, in order; failed counts them all.
        QList<Failure> firstFailures;
    };

    struct KindTally
    {
        ReplyHistogram times;
        // Every exchange of the kind, and those that did not end with a good answer.
        std::int64_t exchanges = 0;
        std::int64_t failures = 0;

        // The share of its exchanges that failed, 0 to 1; none while there were none.
        std::optional<double> failureRate() const;
    };

    // What one round came to, for its line.
    struct Round
    {
        int number = 0;
        int checks = 0;
        int checksFailed = 0;
        bool stopped = false;
        // The slowest reply of the round and its kind; none when no reply came.
        std::optional<double> slowestMs;
        std::optional<ReplyTimes::Kind> slowestKind;
        int timeOuts = 0;

        bool failed() const { return checksFailed > 0; }
    };

    // One exchange of the round under way, as it ends (see ExchangeTrace).
    void addExchange(const ExchangeRecord &record);
    // The round under way ended with these checks, or was stopped: a stopped round is not
    // counted, and neither are its exchanges.
    Round endRound(const QList<CheckResult> &checks, bool stopped);

    // The rounds counted, and those of them that failed.
    int rounds() const { return rounds_; }
    int failedRounds() const { return failedRounds_; }
    bool anyFailed() const { return failedRounds_ > 0; }
    // The round a stop ended; none when none did.
    std::optional<int> stoppedRound() const { return stoppedRound_; }
    // In the order each was first checked.
    const QList<CheckTally> &checks() const { return checks_; }
    const KindTally &kind(ReplyTimes::Kind kind) const;

    // "round 12 of 100  PASS  0 of 9 checks failed  slowest 20.3 ms (identify)".
    static QString roundLine(const Round &round, int of);
    // "round 12  1h 02m 05s left  FAIL  2 of 9 checks failed  slowest 250.0 ms (read status),
    // 1 time-out": for a run that goes on for a time.
    static QString roundLine(const Round &round, std::chrono::seconds left);
    // "failed in 3 of 100 rounds: 12 (status 0x41 in place of 0x05), 40 (...), and 1 more".
    static QString failureText(const CheckTally &check, int rounds);
    // "1h 02m 05s", "4m 10s", "35s".
    static QString duration(std::chrono::seconds time);

    // The summary at the end: the rounds, each check's counts and its failed rounds, and the
    // table of reply times and failure rates by kind.
    QString summary() const;
    // The table alone: count, min, median, p95, p99, max, time-outs, failed and the failure
    // rate, each kind in a line, every kind whether it came or not.
    QString timeTable() const;

private:
    static QString roundLine(const Round &round, const QString &where);
    CheckTally &check(const CheckResult &result);
    KindTally &mutableKind(ReplyTimes::Kind kind);

    int rounds_ = 0;
    int failedRounds_ = 0;
    int roundNumber_ = 0;
    std::optional<int> stoppedRound_;
    QList<CheckTally> checks_;
    std::array<KindTally, ReplyTimes::kKinds.size()> kinds_;
    // The exchanges of the round under way, counted only once it ends.
    std::vector<ExchangeRecord> roundExchanges_;
};
