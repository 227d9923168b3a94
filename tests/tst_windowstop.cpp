// The real program's window on an X server of the test's own, stopped by a signal as a closed
// terminal, a logout or kill stop it: idle, in the middle of a wait for the reader, and with a
// failure's message box open that nobody will click. It ends promptly with 128 and the signal's
// number, sends nothing more, and leaves no lock file for the port behind.

#include "designplace.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "layout.h"
#include "portlockfiles.h"
#include "readersim.h"
#include "stopsignals.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kMapTimeout = 20s;
constexpr std::chrono::milliseconds kExitTimeout = 10s;
// For the click's command to reach the reader.
constexpr std::chrono::milliseconds kLineTimeout = 10s;

const std::string kDump = "-\r";
// The folders QSerialPort may leave its lock file in.
const QStringList kLockFolders{QStringLiteral("/var/lock"), QStringLiteral("/run/lock"),
                               QStringLiteral("/tmp")};

enum class When {
    Idle,       // nothing running
    DumpWait,   // the reader has the dump command and says nothing
    MessageBox, // the dump timed out and its box waits for a click
};

// The lock files there are for the device that name this process as their holder, wherever
// QSerialPort may have put one.
QStringList lockFilesOf(const std::string &device, pid_t holder)
{
    const QString name =
        PortLockFiles::fileName(QFileInfo(QString::fromStdString(device)).canonicalFilePath());
    QStringList found;
    for (const QString &folder : kLockFolders) {
        const QString path = folder + QLatin1Char('/') + name;
        if (PortLockFiles::holderIn(FileContent::read(path)) == holder)
            found << path;
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(When)

class TestWindowStop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stopped_data();
    void stopped();

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ReaderSim> sim_;
    QTemporaryDir config_;
};

void TestWindowStop::init()
{
    display_ = std::make_unique<VirtualDisplay>();
    QString why;
    if (!display_->start(&why))
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why));
    if (!display_->startWindowManager(&why))
        QSKIP(qPrintable(QStringLiteral("no window manager can be started here: ") + why));
    QVERIFY(config_.isValid());
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
}

void TestWindowStop::cleanup()
{
    sim_.reset();
    display_.reset();
}

void TestWindowStop::stopped_data()
{
    QTest::addColumn<When>("when");
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("idle, SIGHUP") << When::Idle << int(SIGHUP);
    QTest::newRow("idle, SIGTERM") << When::Idle << int(SIGTERM);
    QTest::newRow("in the dump's wait, SIGHUP") << When::DumpWait << int(SIGHUP);
    QTest::newRow("in the dump's wait, SIGTERM") << When::DumpWait << int(SIGTERM);
    QTest::newRow("over a message box, SIGHUP") << When::MessageBox << int(SIGHUP);
    QTest::newRow("over a message box, SIGQUIT") << When::MessageBox << int(SIGQUIT);
}

void TestWindowStop::stopped()
{
    QFETCH(When, when);
    QFETCH(int, signalNumber);

    // The reader never answers the dump; in the wait for it, it stops the program itself, and
    // notes whether a lock file held the port meanwhile.
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto lockedWhileOpen = std::make_shared<std::atomic<bool>>(false);
    const std::string device = sim_->devicePath();
    sim_->setResponder([=](const std::string &command) -> std::optional<SimReply> {
        if (command != kDump)
            return std::nullopt;
        *lockedWhileOpen = !lockFilesOf(device, pid->load()).isEmpty();
        if (const pid_t program = pid->load(); when == When::DumpWait && program > 0)
            ::kill(program, signalNumber);
        return SimReply::silence();
    });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display_->name());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    StopSignals::start(program, QStringLiteral(ZEM_CARDTEST_PATH),
                       {u"--port1"_s, QString::fromStdString(device)}, environment);
    QVERIFY2(program.waitForStarted(), "the program did not start");
    pid->store(pid_t(program.processId()));
    std::optional<VirtualDisplay::Window> window;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return (window = display_->mappedWindowOf(program.processId())) ||
                            program.state() == QProcess::NotRunning;
                 },
                 int(kMapTimeout.count())) &&
                 window,
             "the window was never mapped");

    if (when != When::Idle) {
        const Layout::Control *dump = DesignPlace::control("Command4");
        QVERIFY(dump);
        QVERIFY(display_->click(DesignPlace::middle(window->geometry.topLeft(), *dump)));
        QVERIFY2(
            QTest::qWaitFor([&] { return !sim_->commands().empty(); }, int(kLineTimeout.count())),
            "the dump never reached the reader");
    }
    if (when == When::MessageBox) {
        // The main window, and the box over it.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return display_->mappedWindowsOf(program.processId()).size() > 1; },
                     int(kMapTimeout.count())),
                 "the failure's box never showed");
    }
    if (when != When::DumpWait)
        QCOMPARE(::kill(pid->load(), signalNumber), 0);

    // It may have ended already, while the test looked at the reader.
    if (program.state() != QProcess::NotRunning &&
        !program.waitForFinished(int(kExitTimeout.count()))) {
        QStringList heard;
        for (const std::string &command : sim_->commands())
            heard << QString::fromStdString(command).toHtmlEscaped();
        QFAIL(qPrintable(QStringLiteral("the stopped window did not end; the reader heard %1")
                             .arg(heard.join(QLatin1Char(' ')))));
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(
        err.endsWith(
            QStringLiteral("zem-cardtest: stopped by %1\n").arg(StopSignals::name(signalNumber))),
        qPrintable(err));
    QCOMPARE(program.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    // Nothing was sent after the stop, and the port was let go of as a close does.
    const std::vector<std::string> expected =
        when == When::Idle ? std::vector<std::string>() : std::vector<std::string>{kDump};
    QCOMPARE(sim_->commands(), expected);
    QCOMPARE(lockFilesOf(device, pid->load()), QStringList());
    if (when == When::DumpWait && !*lockedWhileOpen)
        qInfo("no lock folder is writable here: the lock file's removal is not seen");
}

QTEST_GUILESS_MAIN(TestWindowStop)
#include "tst_windowstop.moc"
