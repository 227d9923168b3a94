#include "timetext.h"

namespace {

constexpr char kFixed = 'f';

double seconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double>(time).count();
}

} // namespace

double TimeText::milliseconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

QString TimeText::shown(std::chrono::nanoseconds time)
{
    return shownFigure(milliseconds(time)) + QStringLiteral(" ms");
}

QString TimeText::shownFigure(double milliseconds)
{
    return QString::number(milliseconds, kFixed, kShownDecimals);
}

QString TimeText::shownSeconds(std::chrono::nanoseconds time)
{
    return QString::number(seconds(time), kFixed, kShownDecimals);
}

QString TimeText::reportedMilliseconds(double milliseconds)
{
    return QString::number(milliseconds, kFixed, kReportedDecimals);
}

QString TimeText::reportedSeconds(std::chrono::nanoseconds time)
{
    return QString::number(seconds(time), kFixed, kReportedDecimals);
}
