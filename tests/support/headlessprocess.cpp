/*
 * Runs a program through QProcess without a display and collects its exit code and output; the
 * shorter run hands over to the longer one with an empty setup.
 */
#include "headlessprocess.h"

#include <QProcess>
#include <QProcessEnvironment>

HeadlessProcess::Outcome HeadlessProcess::run(const QString &program, const QStringList &arguments,
                                              std::chrono::milliseconds longest)
{
    return run(program, arguments, ChildSetup(), longest);
}

HeadlessProcess::Outcome HeadlessProcess::run(const QString &program, const QStringList &arguments,
                                              const ChildSetup &inChild,
                                              std::chrono::milliseconds longest,
                                              QProcessEnvironment environment)
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    // environment is this call's own copy, so the test's variables stay as they are.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    // Also false when the program could not be started; the outcome then keeps -1 and empty
    // output.
    if (!process.waitForFinished(static_cast<int>(longest.count()))) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // A program that crashed keeps -1 too, but its output is still collected.
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}
