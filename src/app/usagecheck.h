#pragma once

#include "commandset.h"
#include "optiontable.h"

#include <QCommandLineParser>
#include <QString>
#include <optional>

// The usage errors of a parsed command line, from the option table: more than one command, an
// argument too many, an option without the command it goes with, a value an option does not
// take, a range that does not fit. The first error found is the one told; they are looked for
// group by group (the general options, the operations', the images', the check's), each group's
// in the table's order.
class UsageCheck
{
public:
    UsageCheck(const OptionTable &table, const QCommandLineParser &parser);

    // False, with errorText(), when the command line is not one the program runs.
    bool passes();
    QString errorText() const { return error_; }

private:
    using Id = OptionTable::Id;
    using Group = OptionTable::Group;
    using Row = OptionTable::Row;

    bool oneCommand();
    bool arguments();
    bool generalOptions();
    bool portListAlone();
    bool operationOptions();
    bool imageOptions();
    bool checkOptions();

    // The rules the table states, for the rows of one group.
    bool needValues(Group group);
    bool goWithTheirGroup(Group group);
    bool goWithTheCommand(Group group);
    bool requirementsMet(std::optional<Id> command);
    bool noConflicts(Group group);
    bool argumentGiven(Group group);
    bool valuesTaken(Group group, std::optional<Id> shared = std::nullopt);
    bool rangeFits(const std::optional<CommandSet::Device> &device, int from, int count,
                   const QString &what, bool everyMemory);

    bool isSet(Id id) const;
    QString value(Id id) const;
    QString name(Id id) const;
    // The command given, of the group or of any.
    std::optional<Id> command(std::optional<Group> group = std::nullopt) const;
    bool fail(const QString &text);

    const OptionTable &table_;
    const QCommandLineParser &parser_;
    QString error_;
};
