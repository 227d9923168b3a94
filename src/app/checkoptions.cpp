/*
 * Declares the command line's options for a reader check, finds what is wrong in how they were
 * combined, and turns them into a CheckRequest. The parser has to know the options before it
 * parses; after that check() comes first, and request() only once check() has returned an empty
 * text. Both read the same address and length texts through ImageOptions, and request() reports no
 * error of its own.
 */
#include "checkoptions.h"

#include "imageoptions.h"
#include "imagetransfer.h"

namespace {

QString optionName(const QCommandLineOption &option)
{
    // Each option here has a single name, so the last one is the name the user typed.
    return option.names().constLast();
}

} // namespace

// An option with a value name, as ADDRESS or FILE here, takes a value; the two without one are
// plain switches.
CheckOptions::CheckOptions()
    : checkReader_(QStringLiteral("check-reader"),
                   QStringLiteral("Without a window: check the reader on the port (--port, "
                                  "default 1): its identification, a dump and a read of every "
                                  "memory, and the reply times. Writes nothing without "
                                  "--scratch.")),
      requireCard_(QStringLiteral("require-card"),
                   QStringLiteral("With --check-reader: a card that is not inserted fails the "
                                  "check instead of leaving its checks out.")),
      scratch_(QStringLiteral("scratch"),
               QStringLiteral("With --check-reader: also write a test pattern from ADDRESS on "
                              "(--length bytes, default %1), read it back, and put the bytes "
                              "that were there back; in every memory, or the --device one.")
                   .arg(CheckRequest::kDefaultScratchLength),
               QStringLiteral("ADDRESS")),
      report_(QStringLiteral("report"),
              QStringLiteral("With --check-reader: also write the results to FILE as a JUnit "
                             "XML report."),
              QStringLiteral("FILE"))
{}

QList<QCommandLineOption> CheckOptions::options() const
{
    return {checkReader_, requireCard_, scratch_, report_};
}

bool CheckOptions::given(const QCommandLineParser &parser) const
{
    return parser.isSet(checkReader_);
}

bool CheckOptions::anyGiven(const QCommandLineParser &parser) const
{
    // Pointers, because a braced list of the options themselves would copy each one.
    for (const QCommandLineOption *option : {&checkReader_, &requireCard_, &scratch_, &report_}) {
        if (parser.isSet(*option))
            return true;
    }
    return false;
}

// Returns the first error found, so a command line with several mistakes names one at a time.
QString CheckOptions::check(const QCommandLineParser &parser, const QCommandLineOption &length,
                            std::optional<CommandSet::Device> device) const
{
    if (!given(parser)) {
        for (const QCommandLineOption *option : {&requireCard_, &scratch_, &report_}) {
            if (parser.isSet(*option))
                return QStringLiteral("Option '%1' goes with --check-reader.")
                    .arg(optionName(*option));
        }
        return QString();
    }
    // An empty file name has to be refused here: further on, an empty name means that no report
    // was asked for.
    if (parser.isSet(report_) && parser.value(report_).isEmpty())
        return QStringLiteral("Option 'report' needs a file.");
    // Without a scratch area nothing is written, so a length or a memory would have no effect;
    // both are refused rather than ignored.
    if (!parser.isSet(scratch_)) {
        if (parser.isSet(length))
            return QStringLiteral("Option 'length' goes with --scratch in a reader check.");
        if (device)
            return QStringLiteral("Option 'device' goes with --scratch in a reader check: the "
                                  "check reads every memory, and writes only where --scratch "
                                  "says.");
        return QString();
    }

    const QString text = parser.value(scratch_);
    const std::optional<int> from = ImageOptions::address(text);
    // The typed text is filled in last, since a later arg() would take a %1 within it for a place
    // of its own.
    if (!from)
        return QStringLiteral("Option 'scratch' takes an address from %1 to %2, not '%3'.")
            .arg(CommandSet::kLowestAddress)
            .arg(CommandSet::kHighestAddress)
            .arg(text);
    int count = CheckRequest::kDefaultScratchLength;
    if (parser.isSet(length)) {
        const std::optional<int> given = ImageOptions::length(parser.value(length));
        if (!given)
            return QStringLiteral("Option 'length' takes a number of bytes from 1 to %1, not "
                                  "'%2'.")
                .arg(CommandSet::kHighestAddress + 1)
                .arg(parser.value(length));
        count = *given;
    }
    // Without --device the area is meant for every memory, so each has to take the range; with it,
    // the others are passed over. The first memory that cannot take the range ends the search.
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        if (device && *device != entry.device)
            continue;
        if (const std::optional<QString> error =
                CommandSet::reader().rangeError(entry.device, *from, count)) {
            QString message = QStringLiteral("The scratch area does not fit: %1.").arg(*error);
            if (!device)
                message += QStringLiteral(" Give --device to write in one memory only.");
            return message;
        }
    }
    return QString();
}

CheckRequest CheckOptions::request(const QCommandLineParser &parser,
                                   const QCommandLineOption &length,
                                   std::optional<CommandSet::Device> device) const
{
    CheckRequest request;
    request.requireCard = parser.isSet(requireCard_);
    if (parser.isSet(scratch_)) {
        CheckRequest::Scratch scratch;
        // check() has already refused a wrong address; the fallback keeps the preset of the
        // Scratch.
        scratch.from = ImageOptions::address(parser.value(scratch_)).value_or(scratch.from);
        scratch.length = ImageOptions::length(parser.value(length)).value_or(scratch.length);
        request.scratch = scratch;
        // Left empty when --device named no memory, which stands for all of them, as in check().
        request.scratchDevice = device;
    }
    return request;
}

QString CheckOptions::reportFile(const QCommandLineParser &parser) const
{
    // The option has no default value, so the parser gives an empty text when it is not set.
    return parser.value(report_);
}
