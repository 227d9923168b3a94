// Another program holding the port, the lock it leaves behind when it is killed, paths that are
// no serial port, and the same locks as an unprivileged user sees them.

#include "headlessprocess.h"
#include "operatortexts.h"
#include "readersim.h"
#include "unprivileged.h"
#include "windowharness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace OperatorTexts;

namespace {

constexpr int kStartMs = 10000;
const QString kDevicePlaceholder = QStringLiteral("DEVICE");
const QString kInUse = QStringLiteral("is in use by another program");
constexpr mode_t kOpenToAll = 0666;

QStringList withDevice(QStringList arguments, const QString &device)
{
    arguments.replaceInStrings(kDevicePlaceholder, device);
    return arguments;
}

// Someone holds a flock() on the device: what a terminal program would find.
bool flockTaken(const QString &device)
{
    const int descriptor =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool taken = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return taken;
}

// A killed run as root elsewhere may have left QSerialPort's lock file for this pseudo-terminal's
// number behind (in /var/lock, where root and nobody alike put theirs). Root's own opens remove
// such a file; nobody may not remove root's file from the sticky lock folder and would find the
// port in use, so clear it first, as root.
void removeStaleLock(const QString &pty)
{
    const QString lockName =
        QStringLiteral("LCK..") + QString(pty).remove(QStringLiteral("/dev/")).replace('/', '_');
    const QString lockPath = QDir(QStringLiteral("/var/lock")).filePath(lockName);
    QFile lock(lockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return;
    const pid_t owner = static_cast<pid_t>(lock.readLine().trimmed().toLongLong());
    lock.close();
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
        QFile::remove(lockPath);
}

// Starts a program that holds the device and waits until it says so.
bool startHolder(QProcess &holder, const QString &program, const QStringList &arguments,
                 const QByteArray &readyLine)
{
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(program, arguments);
    if (!holder.waitForStarted(kStartMs))
        return false;
    QByteArray said;
    while (!said.contains(readyLine)) {
        if (!holder.waitForReadyRead(kStartMs))
            return false;
        said += holder.readAll();
    }
    return true;
}

// Whether the line is in exclusive mode (TIOCEXCL), as the emulator's own descriptor of it
// tells; nothing when it cannot tell.
std::optional<bool> exclusive(const ReaderSim &sim)
{
    std::optional<bool> result;
    sim.inspectLine([&](int ownDescriptor) {
        int set = 0;
        if (ownDescriptor >= 0 && ::ioctl(ownDescriptor, TIOCGEXCL, &set) == 0)
            result = set != 0;
    });
    return result;
}

} // namespace

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void othersSeeThePortBusy_data();
    void othersSeeThePortBusy();
    void reasons_data();
    void reasons();
    void unprivileged_data();
    void unprivileged();

private:
    QTemporaryDir fixtures_;
    QString regularFile_;
};

void TestPortLock::initTestCase()
{
    QVERIFY(fixtures_.isValid());
    regularFile_ = fixtures_.filePath(QStringLiteral("plain-file"));
    QFile file(regularFile_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a port\n");
    file.close();
    QCOMPARE(::mkfifo(QFile::encodeName(fixtures_.filePath(QStringLiteral("fifo"))).constData(),
                      kOpenToAll),
             0);
    QVERIFY(QDir(fixtures_.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(fixtures_.filePath(QStringLiteral("loop-b")),
                        fixtures_.filePath(QStringLiteral("loop-a"))));
    QVERIFY(QFile::link(fixtures_.filePath(QStringLiteral("loop-a")),
                        fixtures_.filePath(QStringLiteral("loop-b"))));
}

void TestPortLock::heldByAnotherProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("readyLine");

    const QString holder = QStringLiteral(ZEM_PORTHOLDER_PATH);
    QTest::newRow("exclusive mode and lock file (QSerialPort)")
        << holder << QStringList{kDevicePlaceholder} << QByteArray("held");
    QTest::newRow("flock, as terminal programs do")
        << holder << QStringList{QStringLiteral("--flock"), kDevicePlaceholder}
        << QByteArray("held");
    QTest::newRow("picocom") << QStringLiteral("picocom") << QStringList{kDevicePlaceholder}
                             << QByteArray("Terminal ready");
}

void TestPortLock::heldByAnotherProgram()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, readyLine);
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (./dev installs it)")));

    WindowHarness h;
    const QString pty = QString::fromStdString(h.sim.ptyPath());
    QProcess holder;
    QVERIFY2(startHolder(holder, program, withDevice(arguments, pty), readyLine),
             holder.readAll().constData());

    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY2(h.catcher.seen().first().informativeText.contains(kInUse),
             qPrintable(h.catcher.seen().first().informativeText));
    QVERIFY(h.sim.received().empty());
    // Backing off does not touch the holder: it is still running, with its line.
    QCOMPARE(holder.state(), QProcess::Running);

    // Killed without a chance to clean up: its lock stays behind, but must not keep the port.
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(kStartMs));
    h.catcher.clear();
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
}

void TestPortLock::othersSeeThePortBusy_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const int holderBusy = 3;
    const int picocomFailed = 1;
    const int flockConflict = 3;
    QTest::newRow("flock") << QStringLiteral(ZEM_PORTHOLDER_PATH)
                           << QStringList{QStringLiteral("--flock"), kDevicePlaceholder}
                           << holderBusy << QStringLiteral("busy");
    QTest::newRow("util-linux flock")
        << QStringLiteral("flock")
        << QStringList{QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"),
                       QString::number(flockConflict), kDevicePlaceholder, QStringLiteral("true")}
        << flockConflict << QString();
    QTest::newRow("picocom") << QStringLiteral("picocom") << QStringList{kDevicePlaceholder}
                             << picocomFailed << QStringLiteral("cannot lock");
}

void TestPortLock::othersSeeThePortBusy()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (./dev installs it)")));

    WindowHarness h;
    const QString pty = QString::fromStdString(h.sim.ptyPath());
    h.sim.setResponder([](const std::string &) { return ReaderSim::Reply::silence(); });

    // The other program tries while the identification waits for its answer.
    bool triedWhileOpen = false;
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    QTimer::singleShot(0, h.window.get(), [&] {
        triedWhileOpen = h.portOpen();
        other.start(program, withDevice(arguments, pty));
        if (!other.waitForFinished(kStartMs))
            other.kill(); // it got the port: the checks below say so
    });
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kReaderError});

    QVERIFY(triedWhileOpen);
    const QByteArray said = other.readAll();
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), exitCode);
    QVERIFY2(said.contains(says.toLocal8Bit()), said.constData());
    QVERIFY(!h.portOpen());
    QVERIFY(!flockTaken(pty)); // given back with the port
}

void TestPortLock::reasons_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such device") << "/dev/zem-test-no-such-port"
                                    << "There is no device";
    QTest::newRow("a device that is no serial port") << "/dev/null"
                                                     << "/dev/null is not a serial port";
    QTest::newRow("a regular file") << regularFile_ << regularFile_ + " is not a serial port";
    const QString fifo = fixtures_.filePath(QStringLiteral("fifo"));
    QTest::newRow("a FIFO, which must not hang the open") << fifo << fifo + " is not a serial port";
    const QString folder = fixtures_.filePath(QStringLiteral("folder"));
    QTest::newRow("a folder") << folder << folder + " is not a serial port";
    const QString loop = fixtures_.filePath(QStringLiteral("loop-a"));
    QTest::newRow("two links that point at each other") << loop << loop + " is a loop of links";
}

void TestPortLock::reasons()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    WindowHarness h(device);
    h.select("Option2");
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY2(h.catcher.seen().first().informativeText.contains(reason),
             qPrintable(h.catcher.seen().first().informativeText));
}

void TestPortLock::unprivileged_data()
{
    QTest::addColumn<QStringList>("holder"); // portholder's arguments; none: no holder
    QTest::addColumn<bool>("killHolder");
    QTest::addColumn<bool>("opens");

    const QStringList byFlock{QStringLiteral("--flock"), kDevicePlaceholder};
    const QStringList exclusive{kDevicePlaceholder};
    QTest::newRow("free port") << QStringList() << false << true;
    QTest::newRow("held by flock") << byFlock << false << false;
    QTest::newRow("held by a second program in exclusive mode") << exclusive << false << false;
    QTest::newRow("flock holder killed") << byFlock << true << true;
    QTest::newRow("exclusive holder killed") << exclusive << true << true;
}

// Root opens a port in exclusive mode anyway, so the rows above never see what a user in
// dialout sees. Here both sides run as nobody, on a pseudo-terminal opened up to everyone.
void TestPortLock::unprivileged()
{
    QFETCH(QStringList, holder);
    QFETCH(bool, killHolder);
    QFETCH(bool, opens);

    const QString unavailable = Unprivileged::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    const QStringList probeLine =
        Unprivileged::command(QStringLiteral(ZEM_CARDTEST_PATH), {QStringLiteral("--version")});
    const HeadlessProcess::Outcome probe =
        HeadlessProcess::run(probeLine.first(), probeLine.mid(1));
    if (probe.exitCode != 0)
        QSKIP(qPrintable(QStringLiteral("nobody cannot run the built program: ") +
                         QString::fromLocal8Bit(probe.err)));

    ReaderSim sim;
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    const QString pty = QString::fromStdString(sim.ptyPath());
    QCOMPARE(::chmod(sim.ptyPath().c_str(), kOpenToAll), 0);
    removeStaleLock(pty);

    QProcess holding;
    if (!holder.isEmpty()) {
        const QStringList holderLine =
            Unprivileged::command(QStringLiteral(ZEM_PORTHOLDER_PATH), withDevice(holder, pty));
        QVERIFY2(startHolder(holding, holderLine.first(), holderLine.mid(1), QByteArray("held")),
                 holding.readAll().constData());
    }
    if (killHolder) {
        // A holder in exclusive mode has put it on the line, so the wait below has something to
        // wait for; a holder by flock has not.
        const bool exclusiveHolder = !holder.contains(QStringLiteral("--flock"));
        QCOMPARE(exclusive(sim), std::optional<bool>(exclusiveHolder));
        ::kill(static_cast<pid_t>(holding.processId()), SIGKILL);
        QVERIFY(holding.waitForFinished(kStartMs));
        // A real port's exclusive mode ends with its last close; a pseudo-terminal would keep
        // it for as long as the emulator holds the other end, so the emulator clears it once it
        // hears of the last close. It hears of it a moment after the kill, on its own thread:
        // wait for the mode to be gone, read on the emulator's own descriptor, since an open of
        // ours would be one more close for the emulator to clear it on. What is left to get
        // past is the lock file the killed holder left behind.
        QTRY_VERIFY_WITH_TIMEOUT(exclusive(sim) == false, kStartMs);
    }

    const QStringList runLine =
        Unprivileged::command(QStringLiteral(ZEM_CARDTEST_PATH),
                              {QStringLiteral("--port1"), pty, QStringLiteral("--identify")});
    const HeadlessProcess::Outcome run = HeadlessProcess::run(runLine.first(), runLine.mid(1));
    if (opens) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("ZEM SIM READER 1.0\n"));
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(kUnableToOpen.toLatin1() + '\n'), run.err.constData());
        QVERIFY2(run.err.contains(kInUse.toLatin1()), run.err.constData());
        QVERIFY(sim.received().empty());
    }

    if (holding.state() == QProcess::Running) {
        holding.closeWriteChannel();
        QVERIFY(holding.waitForFinished(kStartMs));
    }
}

QTEST_MAIN(TestPortLock)
#include "tst_portlock.moc"
