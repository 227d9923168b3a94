// Another program holding the port, the lock it leaves behind when it is killed, paths that are
// no serial port, the same locks as an unprivileged user sees them, and lock files in each form
// serial programs write.

#include "expectedexit.h"
#include "headlessprocess.h"
#include "operatortexts.h"
#include "readersim.h"
#include "responders.h"
#include "unprivileged.h"
#include "windowharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace OperatorTexts;

namespace {

constexpr int kStartMs = 10000;
const QString kDevicePlaceholder = QStringLiteral("DEVICE");
const QString kInUse = QStringLiteral("is in use by another program");
constexpr mode_t kOpenToAll = 0666;
// Where serial programs put their lock files.
const QString kLockFolder = QStringLiteral("/var/lock");
// Lock files are readable to all, so that any user's program can tell who holds the port.
constexpr QFileDevice::Permissions kLockPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;
// What the emulator hears of an identification.
const std::string kIdentify = "V\r";
const QByteArray kIdentification = QByteArrayLiteral("ZEM SIM READER 1.0\n");

// The forms of lock file serial programs write, each naming the holder's process number.
// The process a planted lock names.
enum class Holder {
    Alive,            // this test
    Gone,             // a process that has ended
    NumberGivenAgain, // this test, under another program's name
};

enum class LockForm {
    Qt,          // the number, the program's name, the host's name, a line each
    TenColumns,  // "%10d\n", as UUCP and lockdev write it
    OldMinicom,  // the ten columns, then the program's name and its user's
    BareDecimal, // the number alone, without even a newline
    Binary,      // the number as the machine's own int, as the oldest programs wrote it
};

// What stands under a lock's name and is no file.
enum class BadLock { Fifo, Socket, Folder, Device, DanglingLink, LinkToFifo };
constexpr mode_t kFolderMode = 0755;
constexpr unsigned kNullMajor = 1;
constexpr unsigned kNullMinor = 3;
const QString kNowhere = QStringLiteral("nowhere");
// For a run refused at its lock to end: far longer than the moment a refusal takes even on a
// loaded machine, far shorter than the run's own limit, and a run that waits on a FIFO would
// run into it.
constexpr std::chrono::milliseconds kRefusalDeadline{10000};
// The places in the rows' texts.
const QString kLockPlace = QStringLiteral("{lock}");
const QString kFixturesPlace = QStringLiteral("{fixtures}");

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

// The lock file serial programs put in /var/lock for the device (by the UUCP convention, which
// QSerialPort follows).
QString lockPathFor(const QString &device)
{
    const QString lockName = QStringLiteral("LCK..") +
                             QString(device).remove(QStringLiteral("/dev/")).replace(u'/', u'_');
    return QDir(kLockFolder).filePath(lockName);
}

// A killed run as root elsewhere may have left QSerialPort's lock file for this pseudo-terminal's
// number behind (in /var/lock, where root and nobody alike put theirs). Root's own opens remove
// such a file; nobody may not remove root's file from the sticky lock folder and would find the
// port in use, so clear it first, as root.
void removeStaleLock(const QString &pty)
{
    const QString lockPath = lockPathFor(pty);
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

// Empty when nobody can run the built program; otherwise why not, for a skip.
QString nobodyCannotRun()
{
    const QString unavailable = Unprivileged::unavailable();
    if (!unavailable.isEmpty())
        return unavailable;
    const QStringList probeLine =
        Unprivileged::command(QStringLiteral(ZEM_CARDTEST_PATH), {QStringLiteral("--version")});
    const HeadlessProcess::Outcome probe =
        HeadlessProcess::run(probeLine.first(), probeLine.mid(1));
    if (probe.exitCode != ExpectedExit::kSuccess)
        return QStringLiteral("nobody cannot run the built program: ") +
               QString::fromLocal8Bit(probe.err);
    return QString();
}

QByteArray lockContent(LockForm form, pid_t holder, const QString &holderName)
{
    switch (form) {
    case LockForm::Qt:
        return QByteArray::number(holder) + '\n' + holderName.toUtf8() + '\n' +
               QSysInfo::machineHostName().toUtf8() + '\n';
    case LockForm::TenColumns:
        return QString::asprintf("%10d\n", static_cast<int>(holder)).toLatin1();
    case LockForm::OldMinicom:
        return QString::asprintf("%10d %s root\n", static_cast<int>(holder), qPrintable(holderName))
            .toLatin1();
    case LockForm::BareDecimal:
        return QByteArray::number(holder);
    case LockForm::Binary:
        return QByteArray(reinterpret_cast<const char *>(&holder), sizeof holder);
    }
    return QByteArray();
}

// What a file is, down to what a rewrite, a change of mode or a replacement would change; empty
// when there is no such file.
QString fileState(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    // Only a file is read: a FIFO would hang the read, a link is told by where it points.
    QByteArray content = "(no file)";
    QFile file(path);
    if (S_ISLNK(status.st_mode))
        content = QFile::encodeName(QFile::symLinkTarget(path));
    else if (S_ISREG(status.st_mode))
        content = file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)";
    return QStringLiteral("content %1, mode %2, owner %3, inode %4, modified %5.%6, changed %7.%8")
        .arg(QString::fromLatin1(content.toHex(' ')), QString::number(status.st_mode, 8),
             QString::number(status.st_uid), QString::number(status.st_ino),
             QString::number(status.st_mtim.tv_sec), QString::number(status.st_mtim.tv_nsec),
             QString::number(status.st_ctim.tv_sec), QString::number(status.st_ctim.tv_nsec));
}

// A lock file the test puts where serial programs put theirs, and removes again however the test
// ends, unless the program under test removed it first.
class PlantedLock
{
public:
    explicit PlantedLock(const QString &path) : path_(path) {}
    ~PlantedLock()
    {
        // Gone already where the program under test removed it.
        if (planted_)
            static_cast<void>(::remove(QFile::encodeName(path_).constData()));
    }
    PlantedLock(const PlantedLock &) = delete;
    PlantedLock &operator=(const PlantedLock &) = delete;

    // False when there is a lock there already, or it cannot be written.
    bool plant(const QByteArray &content)
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        planted_ = true;
        return file.write(content) == content.size() && file.flush() &&
               file.setPermissions(kLockPermissions);
    }

    // Something that is no file under the lock's name; false when it cannot be made.
    bool plantNode(BadLock node, const QString &fixtures)
    {
        const QByteArray path = QFile::encodeName(path_);
        bool made = false;
        switch (node) {
        case BadLock::Fifo:
            made = ::mkfifo(path.constData(), kOpenToAll) == 0;
            break;
        case BadLock::Socket: {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            made = socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr *>(&address),
                                         sizeof address) == 0;
            if (socket >= 0)
                ::close(socket);
            break;
        }
        case BadLock::Folder:
            made = ::mkdir(path.constData(), kFolderMode) == 0;
            break;
        case BadLock::Device:
            // /dev/null's numbers: the device the lock looks like must not be one that reacts.
            made = ::mknod(path.constData(), S_IFCHR | kOpenToAll,
                           makedev(kNullMajor, kNullMinor)) == 0;
            break;
        case BadLock::DanglingLink:
            made = QFile::link(QDir(fixtures).filePath(kNowhere), path_);
            break;
        case BadLock::LinkToFifo:
            made = QFile::link(QDir(fixtures).filePath(QStringLiteral("fifo")), path_);
            break;
        }
        planted_ = made;
        return made;
    }

private:
    QString path_;
    bool planted_ = false;
};

// What is done to a file from the watch's start on that would leave another program's file changed:
// an open for writing (even one that writes nothing), a write, a change of mode or times, a removal
// or a move. The events are queued as they happen, so a program that has ended has had all of its
// own told by then.
class FileWatch
{
public:
    explicit FileWatch(const QString &path) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor_ >= 0)
            watching_ = ::inotify_add_watch(descriptor_, QFile::encodeName(path).constData(),
                                            kChanges) >= 0;
    }
    ~FileWatch()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    bool isWatching() const { return watching_; }

    // What was done, in words; empty when nothing was.
    QStringList done() const
    {
        QStringList found;
        // Room for one event with the longest name, as inotify(7) has it; a watched file's own
        // events carry no name, so more fit.
        alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
        ssize_t length = 0;
        while ((length = ::read(descriptor_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                for (const auto &[mask, words] : kChangeWords) {
                    if ((event->mask & mask) != 0 && !found.contains(words))
                        found.append(words);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return found;
    }

private:
    static constexpr uint32_t kChanges =
        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    inline static const QList<std::pair<uint32_t, QString>> kChangeWords{
        {IN_CLOSE_WRITE, QStringLiteral("opened for writing")},
        {IN_MODIFY, QStringLiteral("written")},
        {IN_ATTRIB, QStringLiteral("mode, times or links changed")},
        {IN_DELETE_SELF, QStringLiteral("removed")},
        {IN_MOVE_SELF, QStringLiteral("moved")},
    };
    int descriptor_;
    bool watching_ = false;
};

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

Q_DECLARE_METATYPE(LockForm)
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(BadLock)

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
    void lockFiles_data();
    void lockFiles();
    void locksThatNameNoHolder_data();
    void locksThatNameNoHolder();
    void fifoLockInTheWindow();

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
    h.sim.setResponder(always(ReaderSim::Reply::silence()));

    // The other program tries while the identification waits for its answer.
    bool triedWhileOpen = false;
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    QTimer::singleShot(0, &h.window, [&] {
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
    QTest::newRow("a regular file") << regularFile_ << regularFile_ + u" is not a serial port"_s;
    const QString fifo = fixtures_.filePath(QStringLiteral("fifo"));
    QTest::newRow("a FIFO, which must not hang the open")
        << fifo << fifo + u" is not a serial port"_s;
    const QString folder = fixtures_.filePath(QStringLiteral("folder"));
    QTest::newRow("a folder") << folder << folder + u" is not a serial port"_s;
    const QString loop = fixtures_.filePath(QStringLiteral("loop-a"));
    QTest::newRow("two links that point at each other") << loop << loop + u" is a loop of links"_s;
    // Whichever terminal the program runs in, or none: what is sent there lands on a screen.
    QTest::newRow("/dev/tty, the program's own terminal")
        << "/dev/tty"
        << "/dev/tty is the terminal this program runs in, not a serial line";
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

    const QString cannotRun = nobodyCannotRun();
    if (!cannotRun.isEmpty())
        QSKIP(qPrintable(cannotRun));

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
        QCOMPARE(run.exitCode, ExpectedExit::kSuccess);
        QCOMPARE(run.out, QByteArray("ZEM SIM READER 1.0\n"));
    } else {
        QCOMPARE(run.exitCode, ExpectedExit::kFailure);
        QVERIFY2(run.err.startsWith(kUnableToOpen.toLatin1() + '\n'), run.err.constData());
        QVERIFY2(run.err.contains(kInUse.toLatin1()), run.err.constData());
        QVERIFY(sim.received().empty());
    }

    if (holding.state() == QProcess::Running) {
        holding.closeWriteChannel();
        QVERIFY(holding.waitForFinished(kStartMs));
    }
}

void TestPortLock::lockFiles_data()
{
    QTest::addColumn<LockForm>("form");
    QTest::addColumn<Holder>("holderState");
    QTest::addColumn<bool>("asNobody");

    const QList<std::pair<LockForm, QString>> forms{
        {LockForm::Qt, QStringLiteral("Qt's lines")},
        {LockForm::TenColumns, QStringLiteral("ten columns")},
        {LockForm::OldMinicom, QStringLiteral("older minicom's ten columns and names")},
        {LockForm::BareDecimal, QStringLiteral("bare decimal")},
        {LockForm::Binary, QStringLiteral("binary")},
    };
    for (const auto &[form, name] : forms) {
        QTest::addRow("%s, holder alive", qPrintable(name)) << form << Holder::Alive << false;
        QTest::addRow("%s, holder gone", qPrintable(name)) << form << Holder::Gone << false;
    }
    // Only Qt's form names the program, and QSerialPort takes its lock for stale once another
    // program has the number: so must the look before it.
    QTest::newRow("Qt's lines, the number now another program's")
        << LockForm::Qt << Holder::NumberGivenAgain << false;
    // Root passes over locks that a user in dialout meets.
    for (const auto &[form, name] : forms)
        QTest::addRow("%s, holder alive, as nobody", qPrintable(name))
            << form << Holder::Alive << true;
    // A lock of a holder that is gone is root's here, in the sticky lock folder, which nobody may
    // not remove: the port stays refused, and the operator is told why and by whom it can go.
    for (const auto &[form, name] : forms)
        QTest::addRow("%s, holder gone, root's lock, as nobody", qPrintable(name))
            << form << Holder::Gone << true;
    // Another user's executable cannot be seen, so a number given again cannot be told from a
    // live holder: the lock holds, as it does for QSerialPort.
    QTest::newRow("Qt's lines, the number now another user's program, as nobody")
        << LockForm::Qt << Holder::NumberGivenAgain << true;
}

void TestPortLock::lockFiles()
{
    QFETCH(LockForm, form);
    QFETCH(Holder, holderState);
    QFETCH(bool, asNobody);
    const bool holderAlive =
        holderState == Holder::Alive || (holderState == Holder::NumberGivenAgain && asNobody);
    const bool keptStale = holderState == Holder::Gone && asNobody;

    if (asNobody) {
        const QString cannotRun = nobodyCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
    }
    if (!QFileInfo(kLockFolder).isDir())
        QSKIP(qPrintable(kLockFolder + QStringLiteral(" does not exist here")));

    ReaderSim sim;
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    const QString pty = QString::fromStdString(sim.ptyPath());
    if (asNobody)
        QCOMPARE(::chmod(sim.ptyPath().c_str(), kOpenToAll), 0);
    removeStaleLock(pty);

    // The holder the lock names: this test, which is another program to the one it runs and
    // whose lock goes stale with it, should it be killed before it can remove the lock; or a
    // process that has ended.
    QString holderName = QCoreApplication::applicationName();
    pid_t holder = ::getpid();
    if (holderState == Holder::NumberGivenAgain)
        holderName = QStringLiteral("minicom");
    if (holderState == Holder::Gone) {
        holderName = QStringLiteral("true");
        QProcess ended;
        ended.start(holderName, QStringList());
        QVERIFY2(ended.waitForStarted(kStartMs), qPrintable(ended.errorString()));
        holder = static_cast<pid_t>(ended.processId());
        QVERIFY2(ended.waitForFinished(kStartMs), "the holder that is to be gone did not end");
        QVERIFY2(::kill(holder, 0) != 0 && errno == ESRCH,
                 "the ended holder's process number is in use again");
    }

    const QString lockPath = lockPathFor(pty);
    PlantedLock lock(lockPath);
    QVERIFY2(lock.plant(lockContent(form, holder, holderName)),
             qPrintable(QStringLiteral("cannot put a lock of our own at ") + lockPath));
    const QString planted = fileState(lockPath);
    QVERIFY(!planted.isEmpty());
    const FileWatch watch(lockPath);
    QVERIFY2(watch.isWatching(), qPrintable(QStringLiteral("cannot watch ") + lockPath));

    const QStringList arguments{QStringLiteral("--port1"), pty, QStringLiteral("--identify")};
    const QString program = QStringLiteral(ZEM_CARDTEST_PATH);
    const QStringList runLine =
        asNobody ? Unprivileged::command(program, arguments) : QStringList{program} + arguments;
    const HeadlessProcess::Outcome run = HeadlessProcess::run(runLine.first(), runLine.mid(1));

    if (holderAlive) {
        QVERIFY2(run.exitCode == ExpectedExit::kFailure, run.err.constData());
        QVERIFY2(run.err.startsWith(kUnableToOpen.toLatin1() + '\n'), run.err.constData());
        const QByteArray namesHolder = kInUse.toLatin1() + " (process " +
                                       QByteArray::number(holder) + ", " +
                                       QCoreApplication::applicationName().toLatin1() + ')';
        QVERIFY2(run.err.contains(namesHolder), run.err.constData());
        QVERIFY(sim.received().empty());
        // Another program's lock is that program's: not rewritten, not even opened for writing.
        QCOMPARE(watch.done().join(QStringLiteral(", ")), QString());
        QCOMPARE(fileState(lockPath), planted);
    } else if (keptStale) {
        QVERIFY2(run.exitCode == ExpectedExit::kFailure, run.err.constData());
        QVERIFY2(run.err.startsWith(kUnableToOpen.toLatin1() + '\n'), run.err.constData());
        const QByteArray says = "the lock file " + QFile::encodeName(lockPath) +
                                " names no running program; only its owner or root can remove it";
        QVERIFY2(run.err.contains(says), run.err.constData());
        QVERIFY(sim.received().empty());
        QCOMPARE(watch.done().join(QStringLiteral(", ")), QString());
        QCOMPARE(fileState(lockPath), planted);
    } else {
        QVERIFY2(run.exitCode == ExpectedExit::kSuccess, run.err.constData());
        QCOMPARE(run.out, kIdentification);
        QCOMPARE(sim.received(), kIdentify);
        QVERIFY2(!QFile::exists(lockPath), qPrintable(fileState(lockPath)));
    }
}

void TestPortLock::locksThatNameNoHolder_data()
{
    QTest::addColumn<bool>("isNode"); // what stands there: node, or else a file holding content
    QTest::addColumn<BadLock>("node");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("says");

    const QStringList identify{QStringLiteral("--identify")};
    const QString noLock = QStringLiteral(", and no program can lock the port while it is there. ");
    const QString removeIt = QStringLiteral("Remove it (rm {lock}) and try again.");
    const QString notOurs = QStringLiteral("Only its owner or root can remove it (rm {lock}).");
    const QString fifo = QStringLiteral("its lock file {lock} is a FIFO") + noLock;

    // QSerialPort's own lock step opens what it finds there to read it, and waits on a FIFO for
    // a writer that never comes, past every signal but SIGKILL.
    QTest::newRow("a FIFO, --identify")
        << true << BadLock::Fifo << QByteArray() << identify << false << fifo + removeIt;
    QTest::newRow("a FIFO, --save-image")
        << true << BadLock::Fifo << QByteArray()
        << QStringList{QStringLiteral("--save-image"),
                       kFixturesPlace + QStringLiteral("/image.bin")}
        << false << fifo + removeIt;
    QTest::newRow("a FIFO, --check-reader")
        << true << BadLock::Fifo << QByteArray() << QStringList{QStringLiteral("--check-reader")}
        << false << fifo + removeIt;
    QTest::newRow("a link to a FIFO")
        << true << BadLock::LinkToFifo << QByteArray() << identify << false
        << QStringLiteral("its lock file {lock} is a link to {fixtures}/fifo, a FIFO") + noLock +
               removeIt;
    QTest::newRow("a socket") << true << BadLock::Socket << QByteArray() << identify << false
                              << QStringLiteral("its lock file {lock} is a socket") + noLock +
                                     removeIt;
    QTest::newRow("a folder") << true << BadLock::Folder << QByteArray() << identify << false
                              << QStringLiteral("its lock file {lock} is a folder") + noLock +
                                     QStringLiteral("Remove it (rm -r {lock}) and try again.");
    QTest::newRow("a device") << true << BadLock::Device << QByteArray() << identify << false
                              << QStringLiteral("its lock file {lock} is a device") + noLock +
                                     removeIt;
    QTest::newRow("a link that leads nowhere")
        << true << BadLock::DanglingLink << QByteArray() << identify << false
        << QStringLiteral("its lock file {lock} is a link to {fixtures}/nowhere, which does not "
                          "exist") +
               noLock + removeIt;
    // Root's, in the sticky lock folder: nobody may not remove it, and is told who may.
    QTest::newRow("a FIFO, root's, as nobody")
        << true << BadLock::Fifo << QByteArray() << identify << true << fifo + notOurs;

    const QString noNumber = QStringLiteral("its lock file {lock} cannot be read as a process "
                                            "number, so it names no program that holds the port. ");
    const QList<std::pair<const char *, QByteArray>> malformed{
        {"empty", QByteArray()},
        {"-1", QByteArrayLiteral("-1\n")},
        {"0", QByteArrayLiteral("0\n")},
        {"a number of 20 digits", QByteArrayLiteral("12345678901234567890\n")},
        {"random bytes", QByteArray::fromHex("8f13a700fe429901c35d007ee128b46a")},
    };
    for (const auto &[name, content] : malformed)
        QTest::addRow("a file, %s", name)
            << false << BadLock::Fifo << content << identify << false << noNumber + removeIt;
    QTest::newRow("a file, empty, root's, as nobody")
        << false << BadLock::Fifo << QByteArray() << identify << true << noNumber + notOurs;
}

// What stands under the lock's name and cannot be a lock (no file, or a file that names no
// process) refuses the port at once, says what it is and how it goes, and is left as it is.
void TestPortLock::locksThatNameNoHolder()
{
    QFETCH(bool, isNode);
    QFETCH(BadLock, node);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, command);
    QFETCH(bool, asNobody);
    QFETCH(QString, says);

    if (asNobody) {
        const QString cannotRun = nobodyCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
    }
    if (!QFileInfo(kLockFolder).isDir())
        QSKIP(qPrintable(kLockFolder + QStringLiteral(" does not exist here")));
    if (isNode && node == BadLock::Device && ::geteuid() != 0)
        QSKIP("only root can make a device node");

    ReaderSim sim;
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    const QString pty = QString::fromStdString(sim.ptyPath());
    if (asNobody)
        QCOMPARE(::chmod(sim.ptyPath().c_str(), kOpenToAll), 0);
    removeStaleLock(pty);

    const QString lockPath = lockPathFor(pty);
    PlantedLock lock(lockPath);
    QVERIFY2(isNode ? lock.plantNode(node, fixtures_.path()) : lock.plant(content),
             qPrintable(QStringLiteral("cannot put a lock of our own at ") + lockPath));
    const QString planted = fileState(lockPath);
    QVERIFY(!planted.isEmpty());

    command.replaceInStrings(kFixturesPlace, fixtures_.path());
    says.replace(kLockPlace, lockPath).replace(kFixturesPlace, fixtures_.path());
    const QStringList arguments = QStringList{QStringLiteral("--port1"), pty} + command;
    const QString program = QStringLiteral(ZEM_CARDTEST_PATH);
    const QStringList runLine =
        asNobody ? Unprivileged::command(program, arguments) : QStringList{program} + arguments;
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(runLine.first(), runLine.mid(1), kRefusalDeadline);

    QVERIFY2(run.exitCode != -1, "the run did not end by itself: it waits on the lock");
    // Each command says it in its own place: the check in its report, the others on stderr.
    const QByteArray said = run.out + run.err;
    QVERIFY2(run.exitCode == ExpectedExit::kFailure, said.constData());
    QVERIFY2(said.contains(kUnableToOpen.toLatin1()), said.constData());
    QVERIFY2(said.contains(says.toUtf8()), said.constData());
    QVERIFY(sim.received().empty());
    QCOMPARE(fileState(lockPath), planted);
    const QString image = fixtures_.filePath(QStringLiteral("image.bin"));
    QVERIFY2(!QFileInfo::exists(image), "an image was saved from a port that was refused");
}

// The window opens the port the same way, and a wait there would freeze it.
void TestPortLock::fifoLockInTheWindow()
{
    if (!QFileInfo(kLockFolder).isDir())
        QSKIP(qPrintable(kLockFolder + QStringLiteral(" does not exist here")));
    WindowHarness h;
    const QString pty = QString::fromStdString(h.sim.ptyPath());
    removeStaleLock(pty);
    const QString lockPath = lockPathFor(pty);
    PlantedLock lock(lockPath);
    QVERIFY2(lock.plantNode(BadLock::Fifo, fixtures_.path()),
             qPrintable(QStringLiteral("cannot put a FIFO at ") + lockPath));

    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    const QString detail = h.catcher.seen().first().informativeText;
    QVERIFY2(detail.contains(QStringLiteral("its lock file %1 is a FIFO").arg(lockPath)),
             qPrintable(detail));
    QVERIFY(h.sim.received().empty());
    QVERIFY(!h.portOpen());
}

QTEST_MAIN(TestPortLock)
#include "tst_portlock.moc"
