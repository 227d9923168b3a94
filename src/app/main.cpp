#include "checkrun.h"
#include "commandline.h"
#include "displaycheck.h"
#include "imagerun.h"
#include "mainwindow.h"
#include "portchoices.h"
#include "portlist.h"
#include "runsetup.h"
#include "scriptedrun.h"
#include "signalstop.h"
#include "standardstreams.h"

#include <QApplication>
#include <QIcon>

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
const QString kName = QStringLiteral("zem-cardtest");
const QString kIconResource = QStringLiteral(":/icons/zem-cardtest.svg");

// Says it on stderr; when even that fails, the exit status is all that is left.
void complain(QIODevice &err, const QString &text)
{
    static_cast<void>(err.write((kName + QStringLiteral(": ") + text + QChar('\n')).toUtf8()));
}

// Help, version, usage errors and the port list: no window, so no display needed.
int answer(const CommandLine &commandLine, CommandLine::Action action, StandardStreams &streams)
{
    QString text;
    switch (action) {
    case CommandLine::Action::Help:
        text = commandLine.helpText();
        break;
    case CommandLine::Action::Version:
        text = kName +
               QStringLiteral(" " ZEM_VERSION "\n" ZEM_COPYRIGHT "\nLicense: " ZEM_LICENSE "\n");
        break;
    case CommandLine::Action::ListPorts: {
        const PortChoices remembered;
        text = PortList::describe(PortList::systemPorts(),
                                  RunSetup::deviceFor(CommPort::One, commandLine, &remembered),
                                  RunSetup::deviceFor(CommPort::Two, commandLine, &remembered));
        break;
    }
    default:
        complain(streams.err(), commandLine.errorText());
        static_cast<void>(
            streams.err().write(QStringLiteral("Try '%1 --help'.\n").arg(kName).toUtf8()));
        return kUsageError;
    }
    const QByteArray bytes = text.toUtf8();
    if (streams.out().write(bytes) != bytes.size()) {
        complain(
            streams.err(),
            QStringLiteral("cannot write to standard output: %1").arg(streams.out().errorString()));
        return kFailure;
    }
    return 0;
}

int failedSetup(const RunSetup &setup, StandardStreams &streams)
{
    complain(streams.err(), setup.errorText());
    return kFailure;
}

int script(const CommandLine &commandLine, StandardStreams &streams)
{
    const PortChoices remembered;
    RunSetup setup(streams.err());
    if (!setup.start(commandLine, &remembered))
        return failedSetup(setup, streams);
    ScriptedRun run(setup.port1(), setup.port2(), setup.trace());
    const int status = run.run(commandLine.script(), streams.out(), streams.err());
    // The trace has been reported where it stopped.
    return setup.traceFailed() ? kFailure : status;
}

int image(const CommandLine &commandLine, StandardStreams &streams)
{
    const PortChoices remembered;
    RunSetup setup(streams.err());
    if (!setup.start(commandLine, &remembered))
        return failedSetup(setup, streams);
    ImageRun run(setup.port1(), setup.port2(), setup.trace());
    const int status = run.run(commandLine.image(), streams.out(), streams.err());
    return setup.traceFailed() && status == ImageRun::kSuccess ? kFailure : status;
}

int check(const CommandLine &commandLine, StandardStreams &streams)
{
    const PortChoices remembered;
    RunSetup setup(streams.err());
    if (!setup.start(commandLine, &remembered))
        return failedSetup(setup, streams);
    CheckRun run(setup.port1(), setup.port2(), setup.trace());
    const int status =
        run.run(commandLine.checkRequest(), commandLine.reportFile(), streams.out(), streams.err());
    return setup.traceFailed() && status == CheckRun::kSuccess ? kFailure : status;
}

int window(const CommandLine &commandLine, StandardStreams &streams)
{
    PortChoices remembered;
    RunSetup setup(streams.err());
    if (!setup.start(commandLine, &remembered))
        return failedSetup(setup, streams);
    // A closed terminal, a logout, kill or Ctrl-C where the window was started from ends it as
    // its close button does, rather than in the middle of an exchange: the wait under way
    // stops, the port closes (and its lock file goes), the trace and the remembered ports are
    // written. Caught before the window exists, and until it is gone.
    SignalStop stop;
    QString error;
    if (!stop.start(&error))
        complain(streams.err(), QStringLiteral("cannot catch Ctrl-C: %1").arg(error));
    MainWindow window(setup.port1(), setup.port2());
    window.setLinkTrace(setup.trace());
    window.setPortChoices(&remembered);
    window.setBuiltInEmulator(setup.emulatorDevice());
    QObject::connect(&stop, &SignalStop::stopAsked, &window, [&window] {
        window.close();
        // Every loop ends, a message box's too, so that no box is left for a click that nobody
        // is there to give; boxes asked for from now on are not shown.
        QCoreApplication::exit();
    });
    window.show();
    const int status = QApplication::exec();
    if (stop.signalNumber() == 0)
        return status;
    complain(streams.err(),
             QStringLiteral("stopped by %1").arg(SignalStop::nameOf(stop.signalNumber())));
    return SignalStop::exitStatus(stop.signalNumber());
}

} // namespace

int main(int argc, char *argv[])
{
    // First of all, before anything can open a descriptor.
    StandardStreams streams;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCoreApplication::setApplicationName(kName);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEM_VERSION));
    CommandLine commandLine;
    const CommandLine::Action action = commandLine.parse(arguments);
    if (action == CommandLine::Action::Run) {
        if (DisplayCheck::lacking()) {
            complain(streams.err(), DisplayCheck::message());
            return kFailure;
        }
        QApplication app(argc, argv);
        // Wayland compositors and desktop portals find the program's desktop entry, and with it
        // the icon, by the first (X window managers by the class, which is the program's name);
        // the second is the icon the windows carry themselves, for those that look no further.
        QGuiApplication::setDesktopFileName(kName);
        QApplication::setWindowIcon(QIcon(kIconResource));
        return window(commandLine, streams);
    }
    QCoreApplication core(argc, argv);
    if (action == CommandLine::Action::Script)
        return script(commandLine, streams);
    if (action == CommandLine::Action::Image)
        return image(commandLine, streams);
    if (action == CommandLine::Action::Check)
        return check(commandLine, streams);
    return answer(commandLine, action, streams);
}
