#include "commandline.h"
#include "portlist.h"
#include "runsetup.h"
#include "scriptedrun.h"
#include "tovek1.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
const QString kName = QStringLiteral("zem-cardtest");
const QString kIconResource = QStringLiteral(":/icons/zem-cardtest.svg");

// Help, version, usage errors and the port list: no window, so no display needed.
int answer(const CommandLine &commandLine, CommandLine::Action action)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (action) {
    case CommandLine::Action::Help:
        out << commandLine.helpText();
        return 0;
    case CommandLine::Action::Version:
        out << kName << " " << ZEM_VERSION << "\n";
        return 0;
    case CommandLine::Action::ListPorts:
        out << PortList::describe(PortList::systemPorts(), commandLine.port1(),
                                  commandLine.port2());
        return 0;
    default:
        err << kName << ": " << commandLine.errorText() << "\n"
            << "Try '" << kName << " --help'.\n";
        return kUsageError;
    }
}

int failedSetup(const RunSetup &setup)
{
    QTextStream(stderr) << kName << ": " << setup.errorText() << "\n";
    return kFailure;
}

int script(const CommandLine &commandLine)
{
    RunSetup setup;
    if (!setup.start(commandLine))
        return failedSetup(setup);
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    err.open(stderr, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    ScriptedRun run(setup.port1(), setup.port2(), setup.trace());
    return run.run(commandLine.script(), out, err);
}

int window(const CommandLine &commandLine)
{
    RunSetup setup;
    if (!setup.start(commandLine))
        return failedSetup(setup);
    TOVEK1 window(setup.port1(), setup.port2());
    window.setLinkTrace(setup.trace());
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setApplicationName(kName);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEM_VERSION));
    CommandLine commandLine;
    const CommandLine::Action action = commandLine.parse(arguments);
    if (action == CommandLine::Action::Run) {
        QApplication app(argc, argv);
        // Wayland compositors and desktop portals find the program's desktop entry, and with it
        // the icon, by the first (X window managers by the class, which is the program's name);
        // the second is the icon the windows carry themselves, for those that look no further.
        QGuiApplication::setDesktopFileName(kName);
        QApplication::setWindowIcon(QIcon(kIconResource));
        return window(commandLine);
    }
    QCoreApplication core(argc, argv);
    if (action == CommandLine::Action::Script)
        return script(commandLine);
    return answer(commandLine, action);
}
