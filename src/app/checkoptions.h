#pragma once

#include "checkrequest.h"
#include "commandset.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <optional>

// The command line's options for a check of the reader: the command --check-reader and the
// options that go with it. --length is the image options' own, which a scratch area shares.
class CheckOptions
{
public:
    CheckOptions();

    // Every option, in the order the help lists them, for the parser and the help.
    QList<QCommandLineOption> options() const;

    // Whether --check-reader was given, and whether any option that goes with it was.
    bool given(const QCommandLineParser &parser) const;
    bool anyGiven(const QCommandLineParser &parser) const;
    // The error of the check's options as parsed, or nothing. length is the --length option;
    // device, the memory --device names, if it names one.
    QString check(const QCommandLineParser &parser, const QCommandLineOption &length,
                  std::optional<CommandSet::Device> device) const;
    // The request of a command line that check() found right; the port is the caller's.
    CheckRequest request(const QCommandLineParser &parser, const QCommandLineOption &length,
                         std::optional<CommandSet::Device> device) const;
    // The file --report names; empty for none.
    QString reportFile(const QCommandLineParser &parser) const;

private:
    QCommandLineOption checkReader_;
    QCommandLineOption requireCard_;
    QCommandLineOption scratch_;
    QCommandLineOption report_;
};
