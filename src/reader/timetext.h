#pragma once

#include <QString>
#include <chrono>

// Times as the program writes them, in one format: a person reads a tenth of a millisecond (or
// of a second), a report keeps the thousandth that its readers compare runs by.
class TimeText
{
public:
    static constexpr int kShownDecimals = 1;
    static constexpr int kReportedDecimals = 3;

    static double milliseconds(std::chrono::nanoseconds time);
    // "12.3 ms".
    static QString shown(std::chrono::nanoseconds time);
    // "12.3": a figure of milliseconds in a table whose heading names the unit.
    static QString shownFigure(double milliseconds);
    // "8.5": seconds, for a text that names the unit after it.
    static QString shownSeconds(std::chrono::nanoseconds time);
    // "12.345": milliseconds in a report.
    static QString reportedMilliseconds(double milliseconds);
    // "0.012": seconds in a report.
    static QString reportedSeconds(std::chrono::nanoseconds time);
};
