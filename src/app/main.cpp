#include "burninrun.h"
#include "checkrun.h"
#include "commandline.h"
#include "displaycheck.h"
#include "exitstatus.h"
#include "imagerun.h"
#include "mainwindow.h"
#include "portchoices.h"
#include "portlist.h"
#include "programline.h"
#include "runsetup.h"
#include "scriptedrun.h"
#include "signalstop.h"
#include "standardstreams.h"

#include <QApplication>
#include <QIcon>

namespace {

using Action = CommandLine::Action;

const QString kName = QStringLiteral("zem-cardtest");
const QString kIconResource = QStringLiteral(":/icons/zem-cardtest.svg");

// When a trace that stopped being writable (it has been reported where it stopped) fails the
// run: never, for the window, whose operator saw it go; always, for an operation, whose output
// is incomplete without it; or only a run that would otherwise have succeeded, for the image
// commands and the check, whose own failure says more.
enum class TraceRule { NeverFails, FailsTheRun, FailsASuccess };

// Help, version and the port list: no window, so no display needed.
int answer(const CommandLine &commandLine, Action action, StandardStreams &streams)
{
    QString text;
    if (action == Action::Help) {
        text = commandLine.helpText();
    } else if (action == Action::Version) {
        text = kName +
               QStringLiteral(" " ZEM_VERSION "\n" ZEM_COPYRIGHT "\nLicense: " ZEM_LICENSE "\n");
    } else {
        const PortChoices remembered;
        text = PortList::describe(PortList::systemPorts(),
                                  RunSetup::deviceFor(CommPort::One, commandLine, &remembered),
                                  RunSetup::deviceFor(CommPort::Two, commandLine, &remembered));
    }
    const QByteArray bytes = text.toUtf8();
    if (streams.out().write(bytes) != bytes.size()) {
        static_cast<void>(
            ProgramLine::tell(streams.err(), QStringLiteral("cannot write to standard output: %1")
                                                 .arg(streams.out().errorString())));
        return ExitStatus::kFailure;
    }
    return ExitStatus::kSuccess;
}

int usageError(const CommandLine &commandLine, Action, StandardStreams &streams)
{
    // Said as the run fails: the exit status is all that is left where stderr fails too.
    static_cast<void>(ProgramLine::tell(streams.err(), commandLine.errorText()));
    static_cast<void>(
        streams.err().write(QStringLiteral("Try '%1 --help'.\n").arg(kName).toUtf8()));
    return ExitStatus::kUsageError;
}

int script(const CommandLine &commandLine, RunSetup &setup, StandardStreams &streams, PortChoices &)
{
    ScriptedRun run(setup.link(), setup.trace());
    return run.run(commandLine.script(), streams.out(), streams.err());
}

int image(const CommandLine &commandLine, RunSetup &setup, StandardStreams &streams, PortChoices &)
{
    ImageRun run(setup.link());
    return run.run(commandLine.image(), streams.out(), streams.err());
}

int check(const CommandLine &commandLine, RunSetup &setup, StandardStreams &streams, PortChoices &)
{
    // Rounds, or a log or picture of the exchanges: the burn-in; else the single check.
    if (const BurnInRequest burnIn = commandLine.burnInRequest(); burnIn.wanted()) {
        BurnInRun run(setup.link(), setup.trace());
        return run.run(commandLine.checkRequest(), burnIn, commandLine.reportFile(), streams.out(),
                       streams.err());
    }
    CheckRun run(setup.link());
    return run.run(commandLine.checkRequest(), commandLine.reportFile(), streams.out(),
                   streams.err());
}

int window(const CommandLine &, RunSetup &setup, StandardStreams &streams, PortChoices &remembered)
{
    // A closed terminal, a logout, kill or Ctrl-C where the window was started from ends it as
    // its close button does, rather than in the middle of an exchange: the wait under way
    // stops, the port closes (and its lock file goes), the trace and the remembered ports are
    // written. Caught before the window exists, and until it is gone; the window runs without
    // it when it cannot be.
    SignalStop stop;
    static_cast<void>(stop.start(streams.err()));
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
    static_cast<void>(ProgramLine::tell(streams.err(), SignalStop::stoppedBy(stop.signalNumber())));
    return ExitStatus::stoppedBy(stop.signalNumber());
}

// What each action of the command line runs: an answer at once, or a run with the link set up
// (the window, an operation, an image command, the check) and its trace rule.
struct Command
{
    Action action;
    int (*answer)(const CommandLine &, Action, StandardStreams &);
    int (*run)(const CommandLine &, RunSetup &, StandardStreams &, PortChoices &remembered);
    TraceRule traceRule;
    // The window needs a display, and a QApplication; the rest a QCoreApplication only.
    bool window;
};

constexpr Command kCommands[] = {
    {Action::Run, nullptr, window, TraceRule::NeverFails, true},
    {Action::Help, answer, nullptr, TraceRule::NeverFails, false},
    {Action::Version, answer, nullptr, TraceRule::NeverFails, false},
    {Action::ListPorts, answer, nullptr, TraceRule::NeverFails, false},
    {Action::Error, usageError, nullptr, TraceRule::NeverFails, false},
    {Action::Script, nullptr, script, TraceRule::FailsTheRun, false},
    {Action::Image, nullptr, image, TraceRule::FailsASuccess, false},
    {Action::Check, nullptr, check, TraceRule::FailsASuccess, false},
};

const Command &commandFor(Action action)
{
    for (const Command &command : kCommands) {
        if (command.action == action)
            return command;
    }
    Q_UNREACHABLE();
}

// Sets the link up for the command, runs it, and applies its trace rule.
int runSetUp(const Command &command, const CommandLine &commandLine, StandardStreams &streams)
{
    PortChoices remembered;
    RunSetup setup(streams.err());
    if (!setup.start(commandLine, &remembered)) {
        static_cast<void>(ProgramLine::tell(streams.err(), setup.errorText()));
        return ExitStatus::kFailure;
    }
    const int status = command.run(commandLine, setup, streams, remembered);
    if (!setup.traceFailed())
        return status;
    switch (command.traceRule) {
    case TraceRule::NeverFails:
        return status;
    case TraceRule::FailsTheRun:
        return ExitStatus::kFailure;
    case TraceRule::FailsASuccess:
        return status == ExitStatus::kSuccess ? ExitStatus::kFailure : status;
    }
    return status;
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
    const Action action = commandLine.parse(arguments);
    const Command &command = commandFor(action);
    if (command.window) {
        if (DisplayCheck::lacking()) {
            static_cast<void>(ProgramLine::tell(streams.err(), DisplayCheck::message()));
            return ExitStatus::kFailure;
        }
        QApplication app(argc, argv);
        // Wayland compositors and desktop portals find the program's desktop entry, and with it
        // the icon, by the first (X window managers by the class, which is the program's name);
        // the second is the icon the windows carry themselves, for those that look no further.
        QGuiApplication::setDesktopFileName(kName);
        QApplication::setWindowIcon(QIcon(kIconResource));
        return runSetUp(command, commandLine, streams);
    }
    if (action == Action::Check && !commandLine.burnInRequest().plotFile.isEmpty()) {
        // Qt Charts draws with the widgets' styles, which need a QApplication; a picture needs
        // no display, so where there is none it is drawn on the offscreen platform.
        if (DisplayCheck::lacking())
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        QApplication app(argc, argv);
        return runSetUp(command, commandLine, streams);
    }
    QCoreApplication core(argc, argv);
    if (command.answer)
        return command.answer(commandLine, action, streams);
    return runSetUp(command, commandLine, streams);
}
