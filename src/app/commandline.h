#pragma once

#include "checkoptions.h"
#include "checkrequest.h"
#include "imageoptions.h"
#include "imagerequest.h"
#include "scriptrequest.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's options. With none given it runs the window on the system's first two serial
// ports; with a command such as --read it runs that one operation without a window.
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
    QString errorText() const;
    // The help, every line at most HelpText::kWidth columns.
    QString helpText() const;
    // The parser's own help, which names every option it takes (hidden ones aside).
    QString parserHelpText() const;

private:
    // The error of a parsed command line, or nothing.
    QString check() const;
    const QCommandLineOption *command() const;

    QCommandLineParser parser_;
    QCommandLineOption port1_;
    QCommandLineOption port2_;
    QCommandLineOption simulate_;
    QCommandLineOption trace_;
    QCommandLineOption traceFile_;
    QCommandLineOption traceAppend_;
    QCommandLineOption listPorts_;
    QCommandLineOption identify_;
    QCommandLineOption write_;
    QCommandLineOption read_;
    QCommandLineOption dump_;
    QCommandLineOption port_;
    QCommandLineOption device_;
    QCommandLineOption hex_;
    QCommandLineOption raw_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    // Every option in the order the help lists them.
    QList<QCommandLineOption> options_;
    ImageOptions images_;
    CheckOptions checks_;
    QString error_;
};
