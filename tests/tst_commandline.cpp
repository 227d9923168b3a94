// The program's options, run as the operator would run it.

#include "commandline.h"
#include "commandset.h"
#include "displaycheck.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "helptext.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using ExpectedExit::kFailure;
using ExpectedExit::kSuccess;
using ExpectedExit::kUsageError;
// Long enough for a start on a loaded machine; a refusal comes within milliseconds.
constexpr std::chrono::milliseconds kWindowStays{3000};

// The ways in which standard output fails the program: a device that takes no data, no open
// descriptor at all, and a pipe that nobody reads.
enum class Output { Full, Closed, BrokenPipe };

// In the child, between fork and exec: system calls only.
void putOutput(Output output)
{
    switch (output) {
    case Output::Full: {
        // Opening /dev/full succeeds and every write to it fails with "no space left", so the
        // fault shows up only when the program writes. dup2 makes it the standard output; the
        // spare descriptor is then closed.
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        ::close(full);
        break;
    }
    // With descriptor 1 closed, the next file the program opens gets that number, the lowest one
    // free. closedOutputIsNotTakenByTheTrace depends on this.
    case Output::Closed:
        ::close(STDOUT_FILENO);
        break;
    case Output::BrokenPipe: {
        // Once the reading end is closed, a write to the pipe raises SIGPIPE or, where that is
        // ignored, fails with EPIPE. The writing end lives on as standard output after its first
        // descriptor is closed.
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
        }
        break;
    }
    }
}

} // namespace

// Lets the enum be the type of a column; the macro has to be outside the unnamed namespace that
// holds the type.
Q_DECLARE_METATYPE(Output)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void outputCannotBeWritten_data();
    void outputCannotBeWritten();
    void closedOutputIsNotTakenByTheTrace();
    void displayLacking_data();
    void displayLacking();
    void windowWithoutDisplay();
    void windowOffscreenStillStarts();
    void helpFitsTheTerminal_data();
    void helpFitsTheTerminal();
    void helpNamesEveryOption();
    void version_data();
    void version();
    void devHelp_data();
    void devHelp();
};

// The paths come in as macros from the build, so the programs tested are the ones just built and
// not installed ones.
void TestCommandLine::helpFitsTheTerminal_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("zem-cardtest") << QStringLiteral(ZEM_CARDTEST_PATH);
    QTest::newRow("zem-reader-sim") << QStringLiteral(ZEM_READER_SIM_PATH);
}

void TestCommandLine::helpFitsTheTerminal()
{
    QFETCH(QString, program);
    const HeadlessProcess::Outcome run = HeadlessProcess::run(program, {u"--help"_s});
    QCOMPARE(run.exitCode, kSuccess);
    const QStringList lines = QString::fromUtf8(run.out).split(QChar(u'\n'));
    // Splitting an empty output still gives one empty line, which would pass the width check
    // below; this makes sure that there is help to measure.
    QVERIFY(lines.size() > 1);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= HelpText::kWidth, qPrintable(line));
}

// Guards against an option that is added to the parser and forgotten in the hand-written help: the
// list of names comes from the parser's own text, not from this test.
void TestCommandLine::helpNamesEveryOption()
{
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), {u"--help"_s});
    QCOMPARE(run.exitCode, kSuccess);
    const QString help = QString::fromUtf8(run.out);

    // Every option the parser takes, as the parser's own help lists them.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z0-9][a-z0-9-]*"));
    // The look-behind in the pattern keeps hyphens inside words out, and keeps the second hyphen
    // of "--read" from starting a match of its own.
    QStringList options;
    for (const QRegularExpressionMatch &match : option.globalMatch(CommandLine().parserHelpText()))
        options << match.captured();
    // A pattern that matched nothing would leave the loop below with nothing to check. These two
    // names, one with a hyphen in the middle, show that whole options were found.
    QVERIFY(options.contains(QStringLiteral("--read")));
    QVERIFY(options.contains(QStringLiteral("--trace-append")));
    for (const QString &name : options) {
        // The name must stand alone: without the look-around on both sides, "--trace-append" in
        // the help would pass for "--trace", and "--port1" for "--port".
        const QRegularExpression named(
            QStringLiteral("(?<![\\w-])%1(?![\\w-])").arg(QRegularExpression::escape(name)));
        QVERIFY2(help.contains(named), qPrintable(name));
    }

    // The address ranges, wherever the lines break, and every name of every memory.
    const QString flowing = help.simplified();
    // simplified() turned line breaks and runs of blanks into single blanks, so the phrase is
    // found wherever the help wraps. The limits come from CommandSet: a range changed there and
    // not in the help fails here.
    QVERIFY2(flowing.contains(QStringLiteral("read %1 characters from ADDRESS (0 to %2)")
                                  .arg(CommandSet::kReadCount)
                                  .arg(CommandSet::kHighestReadStart)),
             qPrintable(help));
    QVERIFY2(flowing.contains(QStringLiteral("write DATA from ADDRESS (0 to %1)")
                                  .arg(CommandSet::kHighestWriteStart)),
             qPrintable(help));
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        for (const QString &name : CommandSet::reader().names(entry.device))
            QVERIFY2(help.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name))),
                     qPrintable(name));
    }
}

void TestCommandLine::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("zem-cardtest") << QStringLiteral(ZEM_CARDTEST_PATH) << "zem-cardtest";
    QTest::newRow("zem-reader-sim") << QStringLiteral(ZEM_READER_SIM_PATH) << "zem-reader-sim";
}

void TestCommandLine::version()
{
    QFETCH(QString, program);
    QFETCH(QString, name);

    // The copyright the programs state is the one in LICENSE.
    const QStringList licenseLines =
        QString::fromUtf8(FileContent::read(QStringLiteral(ZEM_SOURCE_DIR "/LICENSE")))
            .split(QChar(u'\n'));
    // value(0) gives an empty string when there is no such line, so a LICENSE that could not be
    // read fails this comparison instead of ending the test with an index out of range.
    QCOMPARE(licenseLines.value(0), QStringLiteral("MIT License"));
    const QStringList copyright =
        licenseLines.filter(QRegularExpression(QStringLiteral("^Copyright ")));
    QCOMPARE(copyright.size(), 1);

    const HeadlessProcess::Outcome run = HeadlessProcess::run(program, {u"--version"_s});
    QCOMPARE(run.exitCode, kSuccess);
    QCOMPARE(QString::fromUtf8(run.out), name + QStringLiteral(" " ZEM_VERSION "\n") +
                                             copyright.first() +
                                             QStringLiteral("\nLicense: MIT\n"));
    QVERIFY(run.err.isEmpty());
}

void TestCommandLine::devHelp_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("help") << "help" << kSuccess;
    QTest::newRow("-h") << "-h" << kSuccess;
    QTest::newRow("--help") << "--help" << kSuccess;
    QTest::newRow("unknown verb") << "bogus" << kUsageError;
    // An empty verb stands for a call without arguments; devHelp() turns it into an empty list, as
    // an empty string passed along would be an argument of its own.
    QTest::newRow("no verb") << "" << kUsageError;
}

void TestCommandLine::devHelp()
{
    QFETCH(QString, verb);
    QFETCH(int, exitCode);

    // Neither builds nor installs anything.
    const HeadlessProcess::Outcome run = HeadlessProcess::run(
        QStringLiteral(ZEM_SOURCE_DIR "/dev"), verb.isEmpty() ? QStringList() : QStringList{verb});
    QCOMPARE(run.exitCode, exitCode);
    // Usage that was asked for belongs on standard output, and usage given as a complaint on
    // standard error. The other stream must stay empty in either case.
    const QByteArray &usage = exitCode == kSuccess ? run.out : run.err;
    QVERIFY2(usage.startsWith("usage: ./dev {"), usage.constData());
    QVERIFY(usage.contains("help"));
    if (exitCode == kSuccess) {
        QVERIFY2(run.out.contains("./dev run [ARGS...]"), run.out.constData());
        QVERIFY(run.err.isEmpty());
    } else {
        QVERIFY(run.out.isEmpty());
    }
}

// An empty text in the last two columns sets no condition, since every string contains the empty
// one. For the refused calls options() checks separately that standard output is empty.
void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("help") << QStringList{u"--help"_s} << kSuccess << "--port1"
                          << "";
    QTest::newRow("help names simulate") << QStringList{u"-h"_s} << kSuccess << "--simulate"
                                         << "";
    // Only the first part of the version is given here; version() compares the whole line.
    QTest::newRow("version") << QStringList{u"--version"_s} << kSuccess << "zem-cardtest 1."
                             << "";
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << kUsageError << ""
                                    << "bogus";
    QTest::newRow("missing value") << QStringList{u"--port1"_s} << kUsageError << ""
                                   << "port1";
    // The option has its value, but an empty one: it is refused like a missing value, with the
    // option's name in the message.
    QTest::newRow("empty device") << QStringList{u"--port2"_s, u""_s} << kUsageError << ""
                                  << "port2";
    QTest::newRow("stray argument") << QStringList{u"COM1"_s} << kUsageError << ""
                                    << "COM1";
    // The emulator is "Comm Port 1": a device given for it as well would be ignored.
    QTest::newRow("simulate with port1, window")
        << QStringList{u"--simulate"_s, u"--port1"_s, u"/dev/ttyUSB0"_s} << kUsageError << ""
        << "Options 'simulate' and 'port1' do not go together";
    // The same two options in the other order and with a command that needs no window: the refusal
    // and its wording must not depend on either.
    QTest::newRow("simulate with port1, scripted")
        << QStringList{u"--port1"_s, u"/dev/ttyUSB0"_s, u"--simulate"_s, u"--identify"_s}
        << kUsageError << ""
        << "Options 'simulate' and 'port1' do not go together";
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    // None of these may need a display: no window is made.
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
    const QString out = QString::fromLocal8Bit(run.out);
    const QString err = QString::fromLocal8Bit(run.err);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // A refused call must not leave half a result for a script that reads standard output.
    if (exitCode != kSuccess)
        QVERIFY(out.isEmpty());
}

void TestCommandLine::outputCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Output>("output");
    QTest::addColumn<QString>("reason");

    // Covers texts the program prints about itself, a list, and results from the emulated reader,
    // both short and as a dump. The emulator stands in for a device, so no hardware is needed.
    const struct
    {
        const char *name;
        QStringList arguments;
    } commands[] = {
        {"help", {u"--help"_s}},
        {"version", {u"--version"_s}},
        {"list-ports", {u"--list-ports"_s}},
        {"identify", {u"--simulate"_s, u"--identify"_s}},
        {"read", {u"--simulate"_s, u"--read"_s, u"0"_s}},
        {"dump", {u"--simulate"_s, u"--dump"_s, u"--hex"_s}},
    };
    // The reasons for a full device and a broken pipe are the system's error texts. The closed
    // case expects the program's own wording, about the state it found at its start.
    const struct
    {
        const char *name;
        Output output;
        const char *reason;
    } outputs[] = {
        {"full", Output::Full, "No space left on device"},
        {"closed", Output::Closed, "it was closed when the program started"},
        {"pipe without reader", Output::BrokenPipe, "Broken pipe"},
    };
    // Every command meets every kind of bad output: 6 times 3 gives 18 rows, named like "read,
    // closed".
    for (const auto &command : commands) {
        for (const auto &output : outputs) {
            QTest::addRow("%s, %s", command.name, output.name)
                << command.arguments << output.output << QString::fromLatin1(output.reason);
        }
    }
}

void TestCommandLine::outputCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(Output, output);
    QFETCH(QString, reason);

    // The function handed over runs in the child before the program starts, so just the child's
    // standard output is replaced and the test keeps its own.
    const HeadlessProcess::Outcome run = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH), arguments, [output] { putOutput(output); });
    const QString err = QString::fromLocal8Bit(run.err);
    // Not 0 as if all was well, and not ended by SIGPIPE (which gives no exit code at all).
    QCOMPARE(run.exitCode, kFailure);
    QVERIFY2(err.startsWith(QStringLiteral("zem-cardtest: cannot write")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("standard output: ") + reason), qPrintable(err));
    // One line break means one message: the failure is not reported a second time, for instance
    // when the output is flushed at the end.
    QCOMPARE(err.count(QChar(u'\n')), 1);
}

void TestCommandLine::closedOutputIsNotTakenByTheTrace()
{
    // The trace file is the first thing the run opens: with stdout closed it would get its
    // number, and the result would go into it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("trace.txt"));
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH),
                             {u"--simulate"_s, u"--read"_s, u"0"_s, u"--trace-file"_s, file},
                             [] { putOutput(Output::Closed); });
    // The read itself works against the emulator; the run fails because its result has nowhere to
    // go.
    QCOMPARE(run.exitCode, kFailure);

    // The file must begin with the trace's own heading. If the trace had been given descriptor 1,
    // the result printed to standard output would be in this file too, as raw 0xFF bytes; the two
    // checks that follow look for exactly that.
    const QByteArray written = FileContent::read(file);
    QVERIFY2(written.startsWith("--- read "), written.constData());
    // Blank memory reads as bytes 0xFF, which the trace only ever writes as <FF>.
    QVERIFY2(!written.contains('\xff'), written.constData());
    QVERIFY(written.contains("<FF>"));
}

// The first column is the platform setting as Qt takes it: a name, perhaps with arguments after a
// colon, or several names separated by semicolons. The other two are the X and the Wayland
// display; an empty text stands for unset.
void TestCommandLine::displayLacking_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<bool>("lacking");

    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << true;
    QTest::newRow("X display") << ""
                               << ":0"
                               << "" << false;
    QTest::newRow("Wayland display") << ""
                                     << ""
                                     << "wayland-0" << false;
    QTest::newRow("xcb, no display") << "xcb"
                                     << ""
                                     << "" << true;
    QTest::newRow("wayland, no display") << "wayland"
                                         << ""
                                         << "" << true;
    QTest::newRow("wayland-egl, no display") << "wayland-egl"
                                             << ""
                                             << "" << true;
    // Every platform in the list needs a display, so falling back from one to the next does not
    // help.
    QTest::newRow("list of display platforms") << "wayland;xcb"
                                               << ""
                                               << "" << true;
    QTest::newRow("xcb with a display") << "xcb"
                                        << ":1"
                                        << "" << false;
    QTest::newRow("offscreen") << "offscreen"
                               << ""
                               << "" << false;
    // What follows the colon is not part of the name: the platform is vnc, which needs no display.
    QTest::newRow("vnc with arguments") << "vnc:size=800x600"
                                        << ""
                                        << "" << false;
    QTest::newRow("minimal") << "minimal"
                             << ""
                             << "" << false;
    // One entry that can do without a display is enough, even when it comes last, because Qt tries
    // the list in order.
    QTest::newRow("falls back to offscreen") << "xcb;offscreen"
                                             << ""
                                             << "" << false;
}

void TestCommandLine::displayLacking()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, lacking);
    // The settings are passed in as values, so the rows do not depend on the environment the test
    // itself runs in.
    QCOMPARE(DisplayCheck::lacking(platform, display, waylandDisplay), lacking);
}

void TestCommandLine::windowWithoutDisplay()
{
    // As over ssh without X forwarding: no DISPLAY, no WAYLAND_DISPLAY, no platform chosen.
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), {u"--simulate"_s});
    QCOMPARE(run.exitCode, kFailure);
    QVERIFY(run.out.isEmpty());
    const QString err = QString::fromLocal8Bit(run.err);
    // A single line of the program's own, in place of the several lines Qt prints when it finds no
    // platform to start.
    QCOMPARE(err.count(QChar(u'\n')), 1);
    QVERIFY2(err.startsWith(QStringLiteral("zem-cardtest: no display")), qPrintable(err));
    // Every command that needs no window is named, the image commands and the check as well.
    for (const char *option :
         {"--identify", "--write", "--read", "--dump", "--save-image", "--load-image",
          "--verify-image", "--erase", "--write-hex", "--check-reader", "--list-ports"})
        QVERIFY2(err.contains(QLatin1String(option)), qPrintable(err));
}

void TestCommandLine::windowOffscreenStillStarts()
{
    // Started directly because this program is meant to keep running, and the test has to look at
    // it while it does.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both displays are removed so that the start rests on the offscreen platform alone, even on a
    // desktop where they are set.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZEM_CARDTEST_PATH), {u"--simulate"_s});
    QVERIFY(process.waitForStarted());
    // The window runs until it is closed: still there after a while, and nothing said.
    const bool ended = process.waitForFinished(static_cast<int>(kWindowStays.count()));
    const QByteArray err = process.readAllStandardError();
    // Still running is the good case, so the program is ended here, ahead of the checks: a check
    // that fails returns at once and would skip this. What it wrote to standard error was read
    // before, to be shown if it had ended early.
    if (!ended) {
        process.terminate();
        QVERIFY(process.waitForFinished());
    }
    QVERIFY2(!ended, err.constData());
    QVERIFY2(!err.contains("no display"), err.constData());
}

// The tests themselves run without a window system; the windows belong to the programs they start.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
