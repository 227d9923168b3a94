#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <csignal>

// The signals that stop a run of the program, as the tests send them.
namespace StopSignals {

// Every signal that stops a run, and the name the program gives each, written out here.
inline constexpr int kAll[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
QString name(int signalNumber);

// Starts the program with every stop signal handled as by default, whatever this test was
// started with (nohup ignores SIGHUP for it, a script's background job SIGINT and SIGQUIT);
// environment, when given, is the program's.
void start(QProcess &process, const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The environment of a program whose first fsync() raises signalNumber at it once the file is on
// the disk: a stop that comes exactly after the last byte of a file is written, before the file
// takes its name. A library preloaded does it, so the program has no hook of its own for it.
QProcessEnvironment raisingAtFsync(int signalNumber);

} // namespace StopSignals
