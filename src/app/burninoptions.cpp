/*
 * Turns the four burn-in options of the command line into a BurnInRequest. options() gives them to
 * the parser; once it has parsed, check() returns the first error it finds in how they are
 * combined or in their values. Only when that is empty may request() be called, since it converts
 * the same texts and reports nothing itself. Both go through rounds() and duration(), so the two
 * cannot disagree on what a valid value is.
 */
#include "burninoptions.h"

#include "replyplot.h"

#include <QRegularExpression>

namespace {

// The last name of the option, here its only one. constLast() needs a list that is not empty,
// which holds as each option is built with a name.
QString optionName(const QCommandLineOption &option)
{
    return option.names().constLast();
}

} // namespace

BurnInOptions::BurnInOptions()
    : repeat_(QStringLiteral("repeat"),
              QStringLiteral("With --check-reader: run the check N times in a row on the port "
                             "opened once, a line for each round, and a summary of them all at "
                             "the end."),
              QStringLiteral("N")),
      for_(QStringLiteral("for"),
           QStringLiteral("With --check-reader: run the check round after round until DURATION "
                          "has passed: 90s, 30m or 8h."),
           QStringLiteral("DURATION")),
      log_(QStringLiteral("log"),
           QStringLiteral("With --check-reader: write every exchange with the reader to FILE as "
                          "it goes, a CSV row each; - for the standard output."),
           QStringLiteral("FILE")),
      plot_(QStringLiteral("plot"),
            QStringLiteral("With --check-reader: draw the reply times over the run and their "
                           "histogram in FILE, an .svg or .png image."),
            QStringLiteral("FILE"))
{}

QList<QCommandLineOption> BurnInOptions::options() const
{
    return {repeat_, for_, log_, plot_};
}

bool BurnInOptions::anyGiven(const QCommandLineParser &parser) const
{
    // Pointers, since a braced list of the options themselves would copy each one.
    for (const QCommandLineOption *option : {&repeat_, &for_, &log_, &plot_}) {
        if (parser.isSet(*option))
            return true;
    }
    return false;
}

QString BurnInOptions::check(const QCommandLineParser &parser, bool checking) const
{
    // Without a check to go with, the values are not looked at: the first option given, in the
    // order of this list, is named. With --plot and --log both given, that is log.
    if (!checking) {
        for (const QCommandLineOption *option : {&repeat_, &for_, &log_, &plot_}) {
            if (parser.isSet(*option))
                return QStringLiteral("Option '%1' goes with --check-reader.")
                    .arg(optionName(*option));
        }
        return QString();
    }
    if (parser.isSet(repeat_) && parser.isSet(for_))
        return QStringLiteral("Options 'repeat' and 'for' do not go together: give the number "
                              "of rounds or the time they take.");
    // Tests whether rounds() gave a number at all, not whether it is zero; 0 itself is refused in
    // there.
    if (parser.isSet(repeat_) && !rounds(parser.value(repeat_)))
        return QStringLiteral("Option 'repeat' takes a number of rounds from 1 to %1, not '%2'.")
            .arg(kMostRounds)
            .arg(parser.value(repeat_));
    if (parser.isSet(for_) && !duration(parser.value(for_)))
        return QStringLiteral("Option 'for' takes a time such as 90s, 30m or 8h, not '%1'.")
            .arg(parser.value(for_));
    if (parser.isSet(log_) && parser.value(log_).isEmpty())
        return QStringLiteral("Option 'log' needs a file, or - for the standard output.");
    if (parser.isSet(plot_) && !ReplyPlot::formatOf(parser.value(plot_)))
        return QStringLiteral("Option 'plot' makes an .svg or a .png image, not '%1'.")
            .arg(parser.value(plot_));
    return QString();
}

BurnInRequest BurnInOptions::request(const QCommandLineParser &parser) const
{
    BurnInRequest request;
    if (parser.isSet(repeat_))
        request.rounds = rounds(parser.value(repeat_));
    if (parser.isSet(for_))
        request.duration = duration(parser.value(for_));
    // An option that was not given has an empty value, which is how the request says that no file
    // is wanted.
    request.logFile = parser.value(log_);
    request.plotFile = parser.value(plot_);
    return request;
}

std::optional<int> BurnInOptions::rounds(const QString &text)
{
    // Refuses what toLongLong() alone would take, such as +5 or a number with a space before it.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // ok is false for digits beyond 64 bits. The upper limit also keeps the cast to int below from
    // losing anything.
    if (!ok || value < 1 || value > kMostRounds)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::chrono::seconds> BurnInOptions::duration(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+)([smh])$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong count = match.captured(1).toLongLong(&ok);
    if (!ok || count < 1)
        return std::nullopt;
    const QChar unit = match.captured(2).front();
    std::chrono::seconds each{1};
    if (unit == QLatin1Char('m'))
        each = std::chrono::minutes(1);
    else if (unit == QLatin1Char('h'))
        each = std::chrono::hours(1);
    // Compared before it is multiplied, so that no count overflows.
    if (count > kLongest / each)
        return std::nullopt;
    // 30m gives 1800 s. The quotient compared above is 8784 for hours, so 8784h is still taken and
    // 8785h is not.
    return each * count;
}
