#include "stopsignals.h"

#include <QMap>
#include <csignal>

namespace StopSignals {

QString name(int signalNumber)
{
    static const QMap<int, QString> names{{SIGINT, QStringLiteral("SIGINT")},
                                          {SIGTERM, QStringLiteral("SIGTERM")},
                                          {SIGHUP, QStringLiteral("SIGHUP")},
                                          {SIGQUIT, QStringLiteral("SIGQUIT")}};
    return names.value(signalNumber);
}

void start(QProcess &process, const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        for (const int signalNumber : kAll)
            ::signal(signalNumber, SIG_DFL);
    });
    process.start(program, arguments);
}

QProcessEnvironment raisingAtFsync(int signalNumber)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZEM_SIGNAL_AT_FSYNC_PATH));
    environment.insert(QStringLiteral("ZEM_TEST_SIGNAL_AT_FSYNC"), QString::number(signalNumber));
    // A sanitized build's runtime wants to come first of the libraries; the preloaded one is
    // the program's own test double and knows nothing of it.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                           QStringLiteral("verify_asan_link_order=0"));
    return environment;
}

} // namespace StopSignals
