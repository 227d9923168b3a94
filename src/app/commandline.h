#pragma once

#include "burninrequest.h"
#include "checkrequest.h"
#include "commandset.h"
#include "commport.h"
#include "imagerequest.h"
#include "optiontable.h"
#include "scriptrequest.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// The program's options. With none given it runs the window on the system's first two serial
// ports; with a command such as --read it runs that one operation without a window. The
// options, and what goes with what, are the option table's.
class CommandLine
{
public:
    enum class Action { Run, Script, Image, Check, ListPorts, Help, Version, Error };

    CommandLine();

    Action parse(const QStringList &arguments);

    QString port1() const;
    QString port2() const;
    // Whether --port1 or --port2 gives the port's device for this run.
    bool portGiven(CommPort port) const;
    bool simulate() const;
    // --trace or --trace-file; an empty traceFile() means stderr.
    bool trace() const;
    QString traceFile() const;
    // --trace-append: the trace file is added to, not emptied first.
    bool traceAppend() const;
    // The operation of a scripted run (Action::Script).
    ScriptRequest script() const;
    // The whole-image command (Action::Image).
    ImageRequest image() const;
    // The reader check (Action::Check), and the file of its report (empty for none).
    CheckRequest checkRequest() const;
    QString reportFile() const;
    // How long the check goes on and what it leaves (Action::Check): wanted() only with
    // --repeat, --for, --log or --plot.
    BurnInRequest burnInRequest() const;
    QString errorText() const;
    // The help, every line at most HelpText::kWidth columns.
    QString helpText() const;
    // The parser's own help, which names every option it takes (hidden ones aside).
    QString parserHelpText() const;

private:
    using Id = OptionTable::Id;

    bool isSet(Id id) const;
    QString value(Id id) const;
    // The command given, if any.
    std::optional<Id> command() const;
    // Where the action's request takes them from: --port and --device, read once.
    CommPort port() const;
    std::optional<CommandSet::Device> device() const;

    OptionTable table_;
    QCommandLineParser parser_;
    QString error_;
};
