/*
 * Counts what the rounds of a burn-in gave and puts it into text. addExchange() merely collects;
 * endRound() sums up the collected exchanges as a Round and, unless the round was stopped, adds
 * them and the check results to the totals behind summary(). A stopped round takes a number but
 * leaves those totals as they were. Each exchange has to be added before its own round is ended,
 * since whatever is held goes to the round that ends next.
 */
#include "burnintally.h"

#include "checktext.h"

namespace {

using Kind = ReplyTimes::Kind;

// As wide as the widest of each column: "reader" and "eeprom", "identification", "dump first
// byte", "time-outs" and "failure rate".
constexpr int kSuiteWidth = 6;
constexpr int kCheckWidth = 14;
// Exactly the length of the heading "reply times in ms". The padding never cuts a text, so a
// longer name would push its row out of line.
constexpr int kKindWidth = 17;
constexpr int kFigureWidth = 8;
constexpr int kCountWidth = 9;
constexpr int kWideWidth = 11;
// Two more than "failure rate" has letters, which keeps it apart from the column before.
constexpr int kRateWidth = 14;
constexpr int kDecimals = 1;
// A failure rate in per cent, with enough places to show one failure in a million.
constexpr int kRateDecimals = 4;
constexpr double kPerCent = 100.0;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kTwoDigits = 2;
const QString kGap = QStringLiteral("  ");
const QString kNone = QStringLiteral("-");

QString figure(std::optional<double> value)
{
    // 12.34 becomes 12.3 behind four spaces; a missing value is a dash in the same width, so the
    // columns hold.
    return (value ? QString::number(*value, 'f', kDecimals) : kNone).rightJustified(kFigureWidth);
}

QString plural(std::int64_t count, const QString &one, const QString &many)
{
    // Only 1 takes the singular: "0 rounds", "1 round", "2 rounds".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

std::optional<double> BurnInTally::KindTally::failureRate() const
{
    // No rate rather than a division by zero, and the table can show a dash instead of a perfect 0
    // %. Otherwise 3 failures in 2000 exchanges give 0.0015.
    if (exchanges == 0)
        return std::nullopt;
    return static_cast<double>(failures) / static_cast<double>(exchanges);
}

void BurnInTally::addExchange(const ExchangeRecord &record)
{
    roundExchanges_.push_back(record);
}

BurnInTally::Round BurnInTally::endRound(const QList<CheckResult> &checks, bool stopped)
{
    Round round;
    // A stopped round is numbered too, so that the number agrees with the one its line and the log
    // show.
    round.number = ++roundNumber_;
    round.stopped = stopped;
    round.checks = static_cast<int>(checks.size());
    for (const CheckResult &result : checks) {
        if (result.verdict == CheckResult::Verdict::Fail)
            ++round.checksFailed;
    }
    for (const ExchangeRecord &record : roundExchanges_) {
        if (record.ending == ExchangeRecord::Ending::TimeOut)
            ++round.timeOuts;
        // An exchange without a reply has no time to compare and cannot be the slowest.
        if (!record.replyTime)
            continue;
        const double ms = std::chrono::duration<double, std::milli>(*record.replyTime).count();
        // Only a longer time replaces the one held, so of two equal ones the first gives its kind.
        if (!round.slowestMs || ms > *round.slowestMs) {
            round.slowestMs = ms;
            round.slowestKind = record.kind;
        }
    }
    // Emptied before the return for a stopped round: its exchanges would otherwise be counted in
    // the next one. The figures for its line have been taken by then.
    const std::vector<ExchangeRecord> exchanges = std::exchange(roundExchanges_, {});
    if (stopped) {
        stoppedRound_ = round.number;
        return round;
    }

    ++rounds_;
    if (round.failed())
        ++failedRounds_;
    for (const CheckResult &result : checks) {
        CheckTally &tally = check(result);
        switch (result.verdict) {
        case CheckResult::Verdict::Pass:
            ++tally.passed;
            break;
        case CheckResult::Verdict::Skip:
            ++tally.skipped;
            break;
        case CheckResult::Verdict::Fail:
            ++tally.failed;
            // The reasons are held only up to this limit, so a check that fails for hours does not
            // grow the list; failed goes on counting, and failureText() works out the rest from
            // it.
            if (tally.firstFailures.size() < kFailuresNamed)
                tally.firstFailures.append({round.number, result.reason});
            break;
        }
    }
    for (const ExchangeRecord &record : exchanges) {
        KindTally &tally = mutableKind(record.kind);
        ++tally.exchanges;
        // Apart from the times below: a failed exchange that has a reply time counts both as a
        // failure and among the times.
        if (record.failed())
            ++tally.failures;
        if (record.replyTime)
            tally.times.add(*record.replyTime);
        else if (record.ending == ExchangeRecord::Ending::TimeOut)
            tally.times.addTimeOut();
    }
    return round;
}

const BurnInTally::KindTally &BurnInTally::kind(Kind kind) const
{
    // The value of the kind is the index itself, so kinds_ needs a place for each of them.
    return kinds_.at(static_cast<std::size_t>(kind));
}

BurnInTally::KindTally &BurnInTally::mutableKind(Kind kind)
{
    return kinds_.at(static_cast<std::size_t>(kind));
}

BurnInTally::CheckTally &BurnInTally::check(const CheckResult &result)
{
    // Finds the check by suite and name, or adds it at the end, so the summary lists checks in the
    // order they first came up. The reference holds only until the next check is added, which may
    // move the list.
    for (CheckTally &tally : checks_) {
        if (tally.suite == result.suite && tally.name == result.name)
            return tally;
    }
    CheckTally tally;
    tally.suite = result.suite;
    tally.name = result.name;
    checks_.append(tally);
    return checks_.last();
}

QString BurnInTally::roundLine(const Round &round, int of)
{
    // Makes "round 3 of 100"; the rest of the line is the same for both kinds of run.
    return roundLine(round, QStringLiteral("round %1 of %2").arg(round.number).arg(of));
}

QString BurnInTally::roundLine(const Round &round, std::chrono::seconds left)
{
    // With 725 seconds left this reads "round 3  12m 05s left".
    return roundLine(round,
                     QStringLiteral("round %1  %2 left").arg(round.number).arg(duration(left)));
}

QString BurnInTally::roundLine(const Round &round, const QString &where)
{
    QString verdict = round.failed() ? CheckText::verdict(CheckResult::Verdict::Fail)
                                     : CheckText::verdict(CheckResult::Verdict::Pass);
    // Put over the verdict chosen above, so a stopped round is never shown as passed or failed.
    if (round.stopped)
        verdict = QStringLiteral("STOPPED");
    QString line =
        where + kGap + verdict + kGap +
        QStringLiteral("%1 of %2 failed")
            .arg(round.checksFailed)
            .arg(plural(round.checks, QStringLiteral("check"), QStringLiteral("checks")));
    // endRound() sets the two together, from the same exchange, and neither when no reply came.
    if (round.slowestMs && round.slowestKind)
        line += kGap + QStringLiteral("slowest %1 ms (%2)")
                           .arg(*round.slowestMs, 0, 'f', kDecimals)
                           .arg(ReplyTimes::name(*round.slowestKind));
    else
        line += kGap + QStringLiteral("no reply");
    if (round.timeOuts > 0)
        line += QStringLiteral(", ") +
                plural(round.timeOuts, QStringLiteral("time-out"), QStringLiteral("time-outs"));
    // The newline is part of the line; a caller that redraws in place has to take it off.
    return line + QLatin1Char('\n');
}

QString BurnInTally::failureText(const CheckTally &check, int rounds)
{
    QString text = QStringLiteral("failed in %1 of %2")
                       .arg(check.failed)
                       .arg(plural(rounds, QStringLiteral("round"), QStringLiteral("rounds")));
    if (check.firstFailures.isEmpty())
        return text;
    QStringList named;
    for (const Failure &failure : check.firstFailures)
        named.append(QStringLiteral("%1 (%2)").arg(failure.round).arg(failure.reason));
    text += QStringLiteral(": ") + named.join(QStringLiteral(", "));
    // With five failures and three of them held, the text ends in ", and 2 more". It cannot be
    // negative, since each failure held was counted as well.
    const int more = check.failed - static_cast<int>(check.firstFailures.size());
    if (more > 0)
        text += QStringLiteral(", and %1 more").arg(more);
    return text;
}

QString BurnInTally::duration(std::chrono::seconds time)
{
    // Expects a time that is not negative. 3725 s leaves 5 seconds, 62 % 60 = 2 minutes and 1
    // hour: "1h 02m 05s". The leading unit is not padded, so 125 s is "2m 05s".
    const auto total = static_cast<long long>(time.count());
    const long long seconds = total % kSecondsPerMinute;
    const long long minutes = total / kSecondsPerMinute % kMinutesPerHour;
    const long long hours = total / kSecondsPerMinute / kMinutesPerHour;
    const auto two = [](long long value) {
        return QString::number(value).rightJustified(kTwoDigits, QLatin1Char('0'));
    };
    if (hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(hours).arg(two(minutes), two(seconds));
    if (minutes > 0)
        return QStringLiteral("%1m %2s").arg(minutes).arg(two(seconds));
    return QStringLiteral("%1s").arg(seconds);
}

QString BurnInTally::summary() const
{
    QString text = QStringLiteral("%1: %2 passed, %3 failed\n")
                       .arg(plural(rounds_, QStringLiteral("round"), QStringLiteral("rounds")))
                       .arg(rounds_ - failedRounds_)
                       .arg(failedRounds_);
    if (stoppedRound_)
        text += QStringLiteral("round %1 was stopped and is not counted\n").arg(*stoppedRound_);
    // Suite and check widths together and then the gap take 22 places, as do the rows below, which
    // have the gap between the two names.
    text +=
        QLatin1Char('\n') + QStringLiteral("check").leftJustified(kSuiteWidth + kCheckWidth) + kGap;
    for (const char *heading : {"passed", "failed", "skipped"})
        text += QString::fromLatin1(heading).rightJustified(kCountWidth);
    text += QLatin1Char('\n');
    for (const CheckTally &check : checks_) {
        text += check.suite.leftJustified(kSuiteWidth) + kGap +
                check.name.leftJustified(kCheckWidth) +
                QString::number(check.passed).rightJustified(kCountWidth) +
                QString::number(check.failed).rightJustified(kCountWidth) +
                QString::number(check.skipped).rightJustified(kCountWidth) + QLatin1Char('\n');
    }
    // A second pass, so that the reasons follow the table instead of breaking it up.
    for (const CheckTally &check : checks_) {
        if (check.failed == 0)
            continue;
        text += QLatin1Char('\n') + check.suite + QLatin1Char(' ') + check.name + QLatin1Char(' ') +
                failureText(check, rounds_) + QLatin1Char('\n');
    }
    return text + QLatin1Char('\n') + timeTable();
}

QString BurnInTally::timeTable() const
{
    QString text = QStringLiteral("reply times in ms").leftJustified(kKindWidth);
    text += QStringLiteral("count").rightJustified(kCountWidth);
    for (const char *heading : {"min", "median", "p95", "p99", "max"})
        text += QString::fromLatin1(heading).rightJustified(kFigureWidth);
    text += QStringLiteral("time-outs").rightJustified(kWideWidth) +
            QStringLiteral("failed").rightJustified(kCountWidth) +
            QStringLiteral("failure rate").rightJustified(kRateWidth) + QLatin1Char('\n');
    // Each kind gets its row, even one with no exchanges, whose failure rate is then a dash.
    for (const Kind each : ReplyTimes::kKinds) {
        const KindTally &tally = kind(each);
        const ReplyHistogram::Summary times = tally.times.summary();
        const std::optional<double> rate = tally.failureRate();
        text += ReplyTimes::name(each).leftJustified(kKindWidth) +
                QString::number(times.count).rightJustified(kCountWidth) + figure(times.minimum) +
                figure(times.median) + figure(times.percentile95) + figure(times.percentile99) +
                figure(times.maximum) + QString::number(times.timeOuts).rightJustified(kWideWidth) +
                QString::number(tally.failures).rightJustified(kCountWidth) +
                (rate ? QString::number(*rate * kPerCent, 'f', kRateDecimals) + QLatin1Char('%')
                      : kNone)
                    .rightJustified(kRateWidth) +
                QLatin1Char('\n');
    }
    return text;
}
