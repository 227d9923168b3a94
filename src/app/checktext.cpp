/*
 * Lays out the results of a reader check as plain text in fixed columns. Each function builds its
 * text from its arguments alone and prints nothing, so the caller decides where it goes. The
 * widths are shared between headings and rows, which is what keeps them in line; padding never
 * cuts, so a longer text pushes the rest of its line to the right.
 */
#include "checktext.h"

#include "timetext.h"

#include <optional>

namespace {

// As wide as the widest of each column: "reader" and "eeprom", "identification", "dump first
// byte" and "time-outs".
constexpr int kSuiteWidth = 6;
constexpr int kCheckWidth = 14;
// The heading "reply times in ms" fills all 17 characters.
constexpr int kKindWidth = 17;
// The figures have no gap between them: the space comes from the width, two characters before
// "median".
constexpr int kFigureWidth = 8;
constexpr int kTimeOutsWidth = 11;
const QString kGap = QStringLiteral("  ");
const QString kNone = QStringLiteral("-");

QString figure(std::optional<double> value)
{
    return (value ? TimeText::shownFigure(*value) : kNone).rightJustified(kFigureWidth);
}

} // namespace

QString CheckText::verdict(CheckResult::Verdict verdict)
{
    // With no default, the compiler can warn when a verdict is added without its word here.
    switch (verdict) {
    case CheckResult::Verdict::Pass:
        return QStringLiteral("PASS");
    case CheckResult::Verdict::Fail:
        return QStringLiteral("FAIL");
    case CheckResult::Verdict::Skip:
        return QStringLiteral("SKIP");
    }
    Q_UNREACHABLE();
}

QString CheckText::resultLine(const CheckResult &result)
{
    // The reason comes last because its length varies and it is not padded.
    return verdict(result.verdict) + kGap + result.suite.leftJustified(kSuiteWidth) + kGap +
           result.name.leftJustified(kCheckWidth) + kGap + result.reason + QLatin1Char('\n');
}

QString CheckText::timeTable(const ReplyTimes &times)
{
    QString text = QStringLiteral("reply times in ms").leftJustified(kKindWidth);
    for (const char *heading : {"count", "min", "median", "p95", "max"})
        text += QString::fromLatin1(heading).rightJustified(kFigureWidth);
    text += QStringLiteral("time-outs").rightJustified(kTimeOutsWidth) + QLatin1Char('\n');
    for (const ReplyTimes::Kind kind : ReplyTimes::kKinds) {
        const ReplyTimes::Summary summary = times.summary(kind);
        // The order has to match the headings above. A kind that never came still gets its line.
        text +=
            ReplyTimes::name(kind).leftJustified(kKindWidth) +
            QString::number(summary.count).rightJustified(kFigureWidth) + figure(summary.minimum) +
            figure(summary.median) + figure(summary.percentile95) + figure(summary.maximum) +
            QString::number(summary.timeOuts).rightJustified(kTimeOutsWidth) + QLatin1Char('\n');
    }
    return text;
}

QString CheckText::summary(const QList<CheckResult> &results)
{
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const CheckResult &result : results) {
        switch (result.verdict) {
        case CheckResult::Verdict::Pass:
            ++passed;
            break;
        case CheckResult::Verdict::Fail:
            ++failed;
            break;
        case CheckResult::Verdict::Skip:
            ++skipped;
            break;
        }
    }
    // Each result falls under exactly one verdict, so the three counts add up to the first figure.
    return QStringLiteral("%1 checks: %2 passed, %3 failed, %4 skipped\n")
        .arg(results.size())
        .arg(passed)
        .arg(failed)
        .arg(skipped);
}
