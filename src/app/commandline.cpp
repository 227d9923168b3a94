/*
 * Turns the argument list into an Action, and the options behind it into the request object that
 * the action needs. parse() comes first: it fills the parser that the getters read, and puts the
 * result through UsageCheck. The getters report no errors; where a value is missing or does not
 * convert, most fall back on a default of the request type. Nothing is cached between them, as
 * each looks its option up again through the table. The same table rows feed the parser and the
 * help text.
 */
#include "commandline.h"

#include "helptext.h"
#include "optionvalues.h"
#include "usagecheck.h"

#include <QCoreApplication>

namespace {

const QString kDescription = QStringLiteral(
    "Test program for a smart-card reader/writer on a serial line.\n"
    "Without a command it opens its window; with one of --identify, --write, --read or --dump it "
    "runs that operation, prints the result and exits. --save-image, --load-image, "
    "--verify-image, --erase and --write-hex work on a range of a memory byte by byte, without "
    "a window; --check-reader checks the whole reader and times its replies.");
const QString kDataName = QStringLiteral("[DATA]");
const QString kDataDescription = QStringLiteral(
    "With --write: the characters to write (put -- before data that starts with a dash).");
// The file that stands for the standard output of a save, the standard input of the others.
const QString kStandardStream = QStringLiteral("-");

using Id = OptionTable::Id;
using Group = OptionTable::Group;

} // namespace

CommandLine::CommandLine()
{
    parser_.setApplicationDescription(kDescription);
    // Every row has to be registered before parse() runs, since QCommandLineParser refuses an
    // option it was not given.
    for (const OptionTable::Row &row : table_.rows())
        parser_.addOption(row.option);
    parser_.addPositionalArgument(QStringLiteral("DATA"), kDataDescription, kDataName);
}

// The order of the tests is the precedence: once the checks pass, Help wins over Version, Version
// over ListPorts, and these three over a command.
CommandLine::Action CommandLine::parse(const QStringList &arguments)
{
    // QCommandLineParser::parse() only reports a failure, where process() would print it and end
    // the program itself; here the caller decides through Action::Error.
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
        return Action::Error;
    }
    // Runs ahead of the Help test, so a combination it refuses gives Error even when help was
    // asked for.
    UsageCheck usage(table_, parser_);
    if (!usage.passes()) {
        error_ = usage.errorText();
        return Action::Error;
    }
    // Drops the text of an earlier parse that failed, so errorText() is empty after a success.
    error_.clear();
    if (isSet(Id::Help))
        return Action::Help;
    if (isSet(Id::Version))
        return Action::Version;
    if (isSet(Id::ListPorts))
        return Action::ListPorts;
    const std::optional<Id> given = command();
    if (!given)
        return Action::Run;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // group added later. Groups that break out end as Script.
    switch (table_.row(*given).group) {
    case Group::Image:
        return Action::Image;
    case Group::Check:
        return Action::Check;
    case Group::Operation:
    case Group::General:
    case Group::Command:
        break;
    }
    return Action::Script;
}

bool CommandLine::isSet(Id id) const
{
    return parser_.isSet(table_.option(id));
}

QString CommandLine::value(Id id) const
{
    return parser_.value(table_.option(id));
}

// The table's order decides, not the order on the command line: if two commands were set, the one
// listed first in commands() would be returned.
std::optional<OptionTable::Id> CommandLine::command() const
{
    for (const Id id : table_.commands()) {
        if (isSet(id))
            return id;
    }
    return std::nullopt;
}

// An absent --port reads as an empty string; whatever does not convert to a port ends as
// kDefaultPort, without an error.
CommPort CommandLine::port() const
{
    return OptionValues::port(value(Id::Port)).value_or(OperationRequest::kDefaultPort);
}

// Stays optional so that checkRequest() can pass on that no memory was named, while script() and
// image() put kDefaultDevice in its place.
std::optional<CommandSet::Device> CommandLine::device() const
{
    return OptionValues::memory(value(Id::Device));
}

QString CommandLine::port1() const
{
    return value(Id::Port1);
}

QString CommandLine::port2() const
{
    return value(Id::Port2);
}

bool CommandLine::portGiven(CommPort port) const
{
    return isSet(port == CommPort::One ? Id::Port1 : Id::Port2);
}

bool CommandLine::simulate() const
{
    return isSet(Id::Simulate);
}

bool CommandLine::trace() const
{
    return isSet(Id::Trace) || isSet(Id::TraceFile);
}

QString CommandLine::traceFile() const
{
    return value(Id::TraceFile);
}

bool CommandLine::traceAppend() const
{
    return isSet(Id::TraceAppend);
}

// The address is handed on as the text given, unlike in image(), which converts it. For a command
// other than write, read or dump, the operation stays as ScriptRequest initialises it.
ScriptRequest CommandLine::script() const
{
    using Operation = ScriptRequest::Operation;
    ScriptRequest request;
    const std::optional<Id> given = command();
    if (given == Id::Write) {
        request.operation = Operation::Write;
        request.asked.address = value(Id::Write);
        // value(0) gives an empty string when there is no positional argument, where at(0) would
        // be out of range.
        request.asked.data = parser_.positionalArguments().value(0);
    } else if (given == Id::Read) {
        request.operation = Operation::Read;
        request.asked.address = value(Id::Read);
    } else if (given == Id::Dump) {
        request.operation = Operation::Dump;
    }
    request.asked.port = port();
    request.asked.device = device().value_or(OperationRequest::kDefaultDevice);
    request.hex = isSet(Id::Hex);
    request.raw = isSet(Id::Raw);
    return request;
}

// Meant for use after parse() has returned Action::Image: the last branch takes anything
// unmatched, even no command at all, as WriteHex.
ImageRequest CommandLine::image() const
{
    using Command = ImageRequest::Command;
    ImageRequest request;
    const std::optional<Id> given = command();
    if (given == Id::SaveImage)
        request.command = Command::Save;
    else if (given == Id::LoadImage)
        request.command = Command::Load;
    else if (given == Id::VerifyImage)
        request.command = Command::Verify;
    else if (given == Id::Erase)
        request.command = Command::Erase;
    else
        request.command = Command::WriteHex;
    // The table tells whether the command's own value is a file name; otherwise the file and the
    // stream flag keep their initial values.
    if (given && table_.row(*given).value == OptionTable::Value::File) {
        request.file = value(*given);
        // A file of that name is ./-, as for any program that reads and writes streams.
        request.standardStream = request.file == kStandardStream;
    }
    request.place.port = port();
    request.place.device = device().value_or(OperationRequest::kDefaultDevice);
    // Here the start is the command's own value and the length follows from the data, so three
    // decoded bytes give a length of 3. --from and --length are read only in the other branch.
    if (given == Id::WriteHex) {
        request.place.from =
            OptionValues::address(value(Id::WriteHex)).value_or(ImageRequest::kDefaultFrom);
        request.bytes =
            OptionValues::hexBytes(parser_.positionalArguments().value(0)).value_or(QByteArray());
        request.length = static_cast<int>(request.bytes.size());
    } else {
        request.place.from =
            OptionValues::address(value(Id::From)).value_or(ImageRequest::kDefaultFrom);
        request.length =
            OptionValues::length(value(Id::Length)).value_or(ImageRequest::kDefaultLength);
    }
    request.fill = OptionValues::byte(value(Id::Fill)).value_or(ImageRequest::kDefaultFill);
    // The option is negative and the field positive: verification is on unless --no-verify is
    // given.
    request.verify = !isSet(Id::NoVerify);
    request.progress = isSet(Id::Progress);
    return request;
}

CheckRequest CommandLine::checkRequest() const
{
    CheckRequest request;
    request.port = port();
    request.requireCard = isSet(Id::RequireCard);
    // Without --scratch neither the range nor its device is filled in, and --length and --device
    // have no effect on this request.
    if (isSet(Id::Scratch)) {
        CheckRequest::Scratch scratch;
        // The fallback is the value the new Scratch already holds, so a text that does not convert
        // leaves the field unchanged.
        scratch.from = OptionValues::address(value(Id::Scratch)).value_or(scratch.from);
        scratch.length = OptionValues::length(value(Id::Length)).value_or(scratch.length);
        request.scratch = scratch;
        request.scratchDevice = device();
    }
    return request;
}

QString CommandLine::reportFile() const
{
    return value(Id::Report);
}

BurnInRequest CommandLine::burnInRequest() const
{
    BurnInRequest request;
    // Guarded so that without the option the field keeps its initial value instead of the
    // conversion of an empty string. The two file names need no guard, being simply empty when not
    // given.
    if (isSet(Id::Repeat))
        request.rounds = OptionValues::rounds(value(Id::Repeat));
    if (isSet(Id::For))
        request.duration = OptionValues::duration(value(Id::For));
    request.logFile = value(Id::Log);
    request.plotFile = value(Id::Plot);
    return request;
}

QString CommandLine::errorText() const
{
    return error_;
}

QString CommandLine::parserHelpText() const
{
    return parser_.helpText();
}

QString CommandLine::helpText() const
{
    // The two-argument arg() replaces both markers in one pass, so a percent sequence in the
    // application name is not expanded again.
    QString text = QStringLiteral("Usage: %1 [options] %2\n")
                       .arg(QCoreApplication::applicationName(), kDataName);
    text += HelpText::wrapped(kDescription, 0);

    QList<HelpText::Entry> options;
    for (const OptionTable::Row &row : table_.rows()) {
        if (!(row.option.flags() & QCommandLineOption::HiddenFromHelp))
            options.append({HelpText::names(row.option), row.option.description()});
    }
    text += QStringLiteral("\nOptions:\n") + HelpText::list(options);
    text += QStringLiteral("\nArguments:\n") + HelpText::list({{kDataName, kDataDescription}});

    QList<HelpText::Entry> memories;
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        // The first name heads the entry and the rest become its text: names A, B and C give A
        // with "also B, C". The list must not be empty, because constFirst() needs an element.
        const QStringList names = CommandSet::reader().names(entry.device);
        memories.append({names.constFirst(),
                         names.size() > 1
                             ? QStringLiteral("also ") + names.mid(1).join(QStringLiteral(", "))
                             : QString()});
    }
    text += QStringLiteral("\nMemories for --device:\n") + HelpText::list(memories);
    return text;
}
