/*
 * Prepares child processes for tests that stop the program by a signal: one function starts it
 * with inherited signal handling cleared, another builds an environment, to be passed to the
 * first, in which a preloaded library raises the signal.
 */
#include "stopsignals.h"

#include "preloaded.h"

#include <QMap>
#include <csignal>

namespace StopSignals {

QString name(int signalNumber)
{
    static const QMap<int, QString> names{{SIGINT, QStringLiteral("SIGINT")},
                                          {SIGTERM, QStringLiteral("SIGTERM")},
                                          {SIGHUP, QStringLiteral("SIGHUP")},
                                          {SIGQUIT, QStringLiteral("SIGQUIT")}};
    // A signal missing from the map gives an empty string.
    return names.value(signalNumber);
}

void start(QProcess &process, const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // Runs in the child before exec, which would carry an ignored signal over into the program.
    process.setChildProcessModifier([] {
        for (const int signalNumber : kAll)
            ::signal(signalNumber, SIG_DFL);
    });
    process.start(program, arguments);
}

QProcessEnvironment raisingAtFsync(int signalNumber)
{
    QProcessEnvironment environment =
        Preloaded::environment(QStringLiteral(ZEM_SIGNAL_AT_FSYNC_PATH));
    environment.insert(QStringLiteral("ZEM_TEST_SIGNAL_AT_FSYNC"), QString::number(signalNumber));
    return environment;
}

} // namespace StopSignals
