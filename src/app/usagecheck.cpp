/*
 * Tests a parsed command line against the rules of the option table and keeps the text of the
 * first rule broken. passes() runs the steps in a fixed order, and a step that finds an error
 * returns through fail(), so the && chains stop there with that message in error_. The order
 * carries meaning: later steps read numbers and arguments, and rely on earlier ones having refused
 * what is missing or malformed. The rules that several groups share are written once, as methods
 * that take the group to look at.
 */
#include "usagecheck.h"

#include "checkrequest.h"
#include "imagerequest.h"
#include "imagetransfer.h"
#include "operationrequest.h"
#include "optionvalues.h"
#include "replyplot.h"

namespace {

using Value = OptionTable::Value;

// Whether the text is a value of that kind; a text or a file of any name is.
bool takes(Value value, const QString &text)
{
    // There is no default label, so a compiler that warns of unhandled enumerators points at a new
    // kind here; the kinds without a format leave the switch and are accepted.
    switch (value) {
    case Value::Address:
        return OptionValues::address(text).has_value();
    case Value::Length:
        return OptionValues::length(text).has_value();
    case Value::Byte:
        return OptionValues::byte(text).has_value();
    case Value::Port:
        return OptionValues::port(text).has_value();
    case Value::Memory:
        return OptionValues::memory(text).has_value();
    case Value::HexBytes:
        return OptionValues::hexBytes(text).has_value();
    case Value::Rounds:
        return OptionValues::rounds(text).has_value();
    case Value::Duration:
        return OptionValues::duration(text).has_value();
    case Value::Picture:
        return ReplyPlot::formatOf(text).has_value();
    case Value::None:
    case Value::Device:
    case Value::File:
    case Value::Text:
        break;
    }
    return true;
}

} // namespace

// Both are kept as references, so the table and the parser must outlive this object, and the
// parser must have parsed before passes() is called.
UsageCheck::UsageCheck(const OptionTable &table, const QCommandLineParser &parser)
    : table_(table), parser_(parser)
{}

bool UsageCheck::passes()
{
    // The count of commands comes first: command() gives just the first one it finds, so
    // everything after this relies on there being no second.
    if (!oneCommand() || !arguments())
        return false;
    // Help and the version are answers, whatever else was given.
    if (isSet(Id::Help) || isSet(Id::Version))
        return true;
    if (!generalOptions())
        return false;
    // The port list ends the check here. The steps for the other groups are not needed, as
    // portListAlone() refuses any option whose row is not marked as going with the list.
    if (isSet(Id::ListPorts))
        return portListAlone();
    return operationOptions() && imageOptions() && checkOptions();
}

bool UsageCheck::oneCommand()
{
    int given = 0;
    for (const Id id : table_.commands())
        given += isSet(id) ? 1 : 0;
    if (given > 1)
        return fail(QStringLiteral("Give only one of %1.")
                        .arg(table_.list(table_.commands(), QStringLiteral("and"))));
    return true;
}

// Allows one positional argument when the command's row names one, otherwise none. With two
// arguments after a command that takes one, 2 > 1 and the last is told; with no command, a single
// argument is already too many.
bool UsageCheck::arguments()
{
    const QStringList positional = parser_.positionalArguments();
    const std::optional<Id> given = command();
    const bool takesOne = given && !table_.row(*given).argument.isEmpty();
    if (positional.size() > (takesOne ? 1 : 0))
        return fail(QStringLiteral("Unexpected argument '%1'.").arg(positional.constLast()));
    // Just the operations' missing argument is told here; imageOptions() asks for that of an image
    // command after its own option rules.
    return argumentGiven(Group::Operation);
}

// The nullopt picks the requirements that are tied to no command; checkOptions() asks for those of
// the reader check.
bool UsageCheck::generalOptions()
{
    return needValues(Group::General) && requirementsMet(std::nullopt) &&
           noConflicts(Group::General);
}

bool UsageCheck::portListAlone()
{
    // The row of the port list itself has to be marked withPortList too, or the list would be
    // refused for its own option.
    for (const Row &row : table_.rows()) {
        if (row.withPortList || !parser_.isSet(row.option))
            continue;
        QString other = QStringLiteral("'%1'").arg(OptionTable::optionName(row.option));
        if (row.group == Group::Image)
            other = QStringLiteral("the image options");
        else if (row.group == Group::Check)
            other = QStringLiteral("the reader check");
        return fail(QStringLiteral("Option 'list-ports' does not go with %1.").arg(other));
    }
    return true;
}

bool UsageCheck::operationOptions()
{
    // The ways of printing a result, where the result is not printed.
    for (const Row &row : table_.rows()) {
        // Command rows are passed over, since a second command was refused by oneCommand(). This
        // loop runs before goWithTheirGroup(), which could tell which commands the option goes
        // with but not why it fails here.
        if (row.group != Group::Operation || row.command || !parser_.isSet(row.option))
            continue;
        if (command(Group::Image))
            return fail(QStringLiteral("Option '%1' does not go with the image commands: an "
                                       "image is raw bytes.")
                            .arg(OptionTable::optionName(row.option)));
        if (command(Group::Check))
            return fail(QStringLiteral("Option '%1' does not go with --check-reader.")
                            .arg(OptionTable::optionName(row.option)));
    }
    return goWithTheirGroup(Group::Command) && goWithTheirGroup(Group::Operation) &&
           noConflicts(Group::Operation) && valuesTaken(Group::Command);
}

bool UsageCheck::imageOptions()
{
    // Asked before looking for a command, so that an image option given without any image command
    // is refused instead of being ignored by the return below.
    if (!goWithTheirGroup(Group::Image))
        return false;
    const std::optional<Id> given = command(Group::Image);
    if (!given)
        return true;
    // The order matters for the code below: argumentGiven() makes sure that constFirst() has an
    // element, and valuesTaken() that the hex bytes and numbers can be read. Both rest on the row
    // of WriteHex naming an argument of the kind HexBytes.
    if (!needValues(Group::Image) || !goWithTheCommand(Group::Image) ||
        !noConflicts(Group::Image) || !argumentGiven(Group::Image) || !valuesTaken(Group::Image))
        return false;

    const bool writingHex = *given == Id::WriteHex;
    // WriteHex carries the start address as its own value; the other image commands take it from
    // the option From.
    const Id first = writingHex ? Id::WriteHex : Id::From;
    const int from = OptionValues::address(value(first)).value_or(ImageRequest::kDefaultFrom);
    int count = OptionValues::length(value(Id::Length)).value_or(ImageRequest::kDefaultLength);
    // Here the data sets the length, not the option: an argument that reads as 3 bytes gives a
    // count of 3.
    if (writingHex)
        count = static_cast<int>(
            OptionValues::hexBytes(parser_.positionalArguments().constFirst())->size());
    // The length of an image file is known only when it is read; the run checks it then.
    const bool lengthKnown = *given == Id::SaveImage || *given == Id::Erase || writingHex;
    // Where the length is not known yet, a count of 1 still tests that the start address lies in
    // the memory. A device is always passed, the default one if need be, so a single memory is
    // tried.
    return rangeFits(
        OptionValues::memory(value(Id::Device)).value_or(OperationRequest::kDefaultDevice), from,
        lengthKnown ? count : 1, QStringLiteral("The range"), false);
}

bool UsageCheck::checkOptions()
{
    if (!goWithTheirGroup(Group::Check))
        return false;
    if (!isSet(Id::CheckReader))
        return true;
    if (!needValues(Group::Check) || !requirementsMet(Id::CheckReader) ||
        !noConflicts(Group::Check))
        return false;
    // Without a scratch area there is no range to test, so the values of the group's own options
    // are enough.
    if (!isSet(Id::Scratch))
        return valuesTaken(Group::Check);
    // Length is named separately because it is read below as the size of the scratch area.
    // Unchecked, a malformed length would quietly become the default length.
    if (!valuesTaken(Group::Check, Id::Length))
        return false;
    const int from = OptionValues::address(value(Id::Scratch)).value_or(0);
    const int count =
        OptionValues::length(value(Id::Length)).value_or(CheckRequest::kDefaultScratchLength);
    // Unlike the image commands, no default is filled in: without a device the area has to fit in
    // every memory, and the last argument adds the hint to choose one.
    const std::optional<CommandSet::Device> device = OptionValues::memory(value(Id::Device));
    return rangeFits(device, from, count, QStringLiteral("The scratch area"), !device);
}

// Looks for empty names of devices and files. takes() accepts any text for these two kinds, so
// valuesTaken() would let an empty one through.
bool UsageCheck::needValues(Group group)
{
    for (const Row &row : table_.rows()) {
        const bool named = row.value == Value::Device || row.value == Value::File;
        if (row.group == group && named && parser_.isSet(row.option) &&
            parser_.value(row.option).isEmpty())
            return fail(
                QStringLiteral("Option '%1' needs %2.")
                    .arg(OptionTable::optionName(row.option), OptionTable::valueText(row.value)));
    }
    return true;
}

bool UsageCheck::goWithTheirGroup(Group group)
{
    // Given a command of the group (any, for the options of every command), or one of another
    // group that the option goes with too.
    if (command(group == Group::Command ? std::nullopt : std::optional<Group>(group)))
        return true;
    // No command of the group is set from here on, so any of its options that is set needs a
    // command of another group in its goesWith list.
    for (const Row &row : table_.rows()) {
        if (row.group != group || row.command || !parser_.isSet(row.option))
            continue;
        bool shared = false;
        for (const Id id : row.goesWith)
            shared = shared || (table_.row(id).group != group && isSet(id));
        if (shared)
            continue;
        // For the options of every command the image commands are summed up in words, and just the
        // operations and checks are listed by name.
        const QString commands =
            group == Group::Command
                ? QStringLiteral("a command: %1, an image command or %2")
                      .arg(table_.list(table_.commands(Group::Operation), QStringLiteral(", ")),
                           table_.list(table_.commands(Group::Check), QStringLiteral("or")))
                : table_.list(table_.commands(group), QStringLiteral("or"));
        return fail(QStringLiteral("Option '%1' goes with %2.")
                        .arg(OptionTable::optionName(row.option), commands));
    }
    return true;
}

// Needs a command of the group to be given, as the result of command() is dereferenced unchecked;
// imageOptions() returns earlier when there is none. A row with an empty goesWith list goes with
// all commands of its group.
bool UsageCheck::goWithTheCommand(Group group)
{
    const Id given = *command(group);
    for (const Row &row : table_.rows()) {
        if (row.group != group || row.goesWith.isEmpty() || !parser_.isSet(row.option) ||
            row.goesWith.contains(given))
            continue;
        // An option may also go with commands of other groups; those are left out of the message,
        // which is about this group.
        QList<Id> ofGroup;
        for (const Id id : row.goesWith) {
            if (table_.row(id).group == group)
                ofGroup.append(id);
        }
        return fail(QStringLiteral("Option '%1' goes with %2%3.")
                        .arg(OptionTable::optionName(row.option),
                             table_.list(ofGroup, QStringLiteral("or")),
                             row.why.isEmpty() ? QString() : row.why.arg(name(given))));
    }
    return true;
}

// Looks just at the requirements whose command equals the one passed, and reports an option that
// is set while the one it needs is not.
bool UsageCheck::requirementsMet(std::optional<Id> given)
{
    for (const OptionTable::Requirement &requirement : table_.requirements()) {
        if (requirement.command != given || !isSet(requirement.option) || isSet(requirement.needs))
            continue;
        const QString where = requirement.inCommand.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" in ") + requirement.inCommand;
        const QString why =
            requirement.why.isEmpty() ? QString() : QStringLiteral(": ") + requirement.why;
        return fail(QStringLiteral("Option '%1' goes with --%2%3%4.")
                        .arg(name(requirement.option), name(requirement.needs), where, why));
    }
    return true;
}

// A conflict belongs to the group of its first option, while the second may be of any group. A
// pair is therefore found in the step for the first option's group.
bool UsageCheck::noConflicts(Group group)
{
    for (const OptionTable::Conflict &conflict : table_.conflicts()) {
        if (table_.row(conflict.first).group != group || !isSet(conflict.first) ||
            !isSet(conflict.second))
            continue;
        const QString why =
            conflict.why.isEmpty() ? QString() : QStringLiteral(": ") + conflict.why;
        // An option that a command makes pointless is told as not going with the command.
        if (table_.row(conflict.second).command)
            return fail(QStringLiteral("Option '%1' does not go with --%2%3.")
                            .arg(name(conflict.first), name(conflict.second), why));
        return fail(QStringLiteral("Options '%1' and '%2' do not go together%3.")
                        .arg(name(conflict.first), name(conflict.second), why));
    }
    return true;
}

bool UsageCheck::argumentGiven(Group group)
{
    const std::optional<Id> given = command(group);
    if (!given || table_.row(*given).argument.isEmpty() || !parser_.positionalArguments().isEmpty())
        return true;
    const Row &row = table_.row(*given);
    return fail(QStringLiteral("Option '%1' needs an %2 and the %3 after it.")
                    .arg(name(*given), row.option.valueName(), row.argument));
}

// Checks the values of the group's options that are set, then the argument of the group's command.
// The shared row is added last, so an error in the group's own rows is told before one in it.
bool UsageCheck::valuesTaken(Group group, std::optional<Id> shared)
{
    QList<const Row *> rows;
    for (const Row &row : table_.rows()) {
        if (row.group == group)
            rows.append(&row);
    }
    if (shared)
        rows.append(&table_.row(*shared));
    for (const Row *row : rows) {
        // The three texts go into one arg() call, which fills all places in a single pass, so a
        // "%1" typed by the user is not taken for a place to fill.
        if (parser_.isSet(row->option) && !takes(row->value, parser_.value(row->option)))
            return fail(QStringLiteral("Option '%1' takes %2, not '%3'.")
                            .arg(OptionTable::optionName(row->option),
                                 OptionTable::valueText(row->value), parser_.value(row->option)));
    }
    const std::optional<Id> given = command(group);
    if (!given || table_.row(*given).argumentValue == Value::None)
        return true;
    const Row &row = table_.row(*given);
    // value(0) gives an empty string when there is no argument, where constFirst() would need one
    // to exist.
    const QString argument = parser_.positionalArguments().value(0);
    if (takes(row.argumentValue, argument))
        return true;
    return fail(QStringLiteral("Option '%1' takes %2, not '%3'.")
                    .arg(name(*given), OptionTable::valueText(row.argumentValue), argument));
}

// Tries the range in the given memory, or in each one when device is empty, and tells the first
// that it does not fit. A range that fits one memory but not another fails when no device was
// chosen.
bool UsageCheck::rangeFits(const std::optional<CommandSet::Device> &device, int from, int count,
                           const QString &what, bool everyMemory)
{
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        if (device && *device != entry.device)
            continue;
        if (const std::optional<QString> error =
                CommandSet::reader().rangeError(entry.device, from, count)) {
            QString message = QStringLiteral("%1 does not fit: %2.").arg(what, *error);
            if (everyMemory)
                message += QStringLiteral(" Give --device to write in one memory only.");
            return fail(message);
        }
    }
    return true;
}

bool UsageCheck::isSet(Id id) const
{
    return parser_.isSet(table_.option(id));
}

// When an option is repeated, the parser gives its last value, so that one alone is checked and
// used. For an option not given it returns the option's default, or an empty string.
QString UsageCheck::value(Id id) const
{
    return parser_.value(table_.option(id));
}

QString UsageCheck::name(Id id) const
{
    return OptionTable::optionName(table_.option(id));
}

// Returns the first command set, in the table's order; oneCommand() has made sure that it is the
// sole one.
std::optional<OptionTable::Id> UsageCheck::command(std::optional<Group> group) const
{
    for (const Id id : table_.commands(group)) {
        if (isSet(id))
            return id;
    }
    return std::nullopt;
}

// Always returns false, so that a caller can report and stop in one statement. A second call would
// replace the first text, so callers must return at once.
bool UsageCheck::fail(const QString &text)
{
    error_ = text;
    return false;
}
