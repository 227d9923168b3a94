#pragma once

#include "checkresult.h"
#include "replytimes.h"

#include <QList>
#include <QString>

// What a reader check prints for a person at a terminal: one line per check, the table of the
// reply times and the summary, in columns that line up.
class CheckText
{
public:
    // "PASS  8bit    dump            256 bytes, ...": the verdict, the suite, the check and
    // the reason.
    static QString resultLine(const CheckResult &result);
    // "PASS", "FAIL" or "SKIP".
    static QString verdict(CheckResult::Verdict verdict);
    // A heading and one line per kind of reply, every kind whether it came or not; the times
    // with a tenth of a millisecond, "-" where there is none.
    static QString timeTable(const ReplyTimes &times);
    // "9 checks: 7 passed, 0 failed, 2 skipped".
    static QString summary(const QList<CheckResult> &results);
};
