// What the program takes for a file and for its port, run as a program against the emulator
// served from this process. A card image and the check's report are read from and saved to
// regular files only: a FIFO, a device, a socket, a terminal or the reader's own line under the
// name, or at the end of a link, is refused before the reader is asked for anything and left
// as it was, and a save that meets a full disk or a read-only one leaves the old file as it was.
// A writer follows another user's link in a shared sticky folder (/tmp) no more than the system's
// protected_symlinks would, and root's save over a user's file leaves it the user's. A stop ends
// a wait for a file too. And a terminal of the program's own (its /dev/tty, the console) is no
// port.

#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "preloaded.h"
#include "readersim.h"
#include "smalldisk.h"
#include "unprivileged.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Memory = ReaderSim::Memory;
using Outcome = HeadlessProcess::Outcome;

namespace {

using ExpectedExit::kFailure;
// For a refused run to end. One that waited on a FIFO or a terminal would run into it: nobody
// ever writes to them here.
constexpr std::chrono::milliseconds kRefusalDeadline{10000};
// For a stopped program to end. Far less than the system's lease-break time (45 s by default),
// after which an open that went on waiting would go ahead.
constexpr std::chrono::milliseconds kStopDeadline{10000};
// For the program to reach the open that waits.
constexpr std::chrono::milliseconds kWaiting{10000};

// What the save is: the whole 16-bit card, more than a page of a disk, so that the save meets a
// full disk or the end of the room in the middle of its bytes. The report is longer still.
const QStringList kWholeCard16{u"--device"_s, u"16bit"_s, u"--length"_s,
                               QString::number(ReaderSim::kCard16Size)};
// The 16-bit card's read command.
constexpr char kCard16Read = 'r';
const QByteArray kOldContent("the image saved last week");

// The places in the rows' arguments and texts.
const QString kSimPlace = QStringLiteral("{sim}");
const QString kTargetPlace = QStringLiteral("{target}");
const QString kPtyPlace = QStringLiteral("{pty}");

enum class Command { SaveImage, Report, Trace };

// What the name given for a save is.
enum class Target {
    FullDisk,       // a file on a file system with no room left (root: it is mounted)
    HalfRoom,       // a file on a file system with room for half the new one (root)
    SizeLimit,      // a file, and the program may write no file longer than half the new one
    FailingSync,    // a file, on a disk whose fsync() fails with EIO (a preloaded library)
    Fifo,           // with nobody at the other end
    Device,         // a node made with /dev/null's numbers (root: mknod)
    Socket,         // a Unix socket's name
    LinkToFifo,     // a link to the FIFO
    LinkToDevice,   // a link to the node
    LinkToSocket,   // a link to the socket's name
    Port,           // the emulator's line, the device behind Comm Port 1
    LinkToPort,     // a link to it, as a /dev/serial/by-id name is
    ReadOnlyDisk,   // a file on a file system mounted read-only (root)
    ReadOnlyNew,    // a new file's name on it (root)
    StandardOutput, // /dev/stdout, the pipe the test reads the program's output from
    StandardError,  // /proc/self/fd/2, the pipe of its errors
};

// Who owns a link in a folder every user may write to.
enum class LinkOwner {
    OtherUser,   // nobody, in root's folder, where root runs the program
    FolderOwner, // nobody, in nobody's folder
    Runner,      // root, who runs the program, in nobody's folder
};

// What the name given for an image to load or verify is.
enum class Source {
    Fifo,          // that nobody writes
    LinkToFifo,    // a link to it
    Device,        // /dev/zero, which never ends
    Terminal,      // a pseudo-terminal of the test's own, on which nothing ever comes
    Port,          // the emulator's line
    LinkToPort,    // a link to it
    StandardInput, // /dev/stdin, a pipe that nobody writes
};

// What the program's own terminal is, for the rows that give it as the port.
enum class Holder {
    Nobody,              // a pseudo-terminal that is nobody's terminal, as the emulator's
    ControllingTerminal, // the program's controlling terminal
    StandardInput,       // on the program's standard input
    OtherSession,        // the controlling terminal of another program's session, as a shell's
};

QString commandName(Command command)
{
    switch (command) {
    case Command::SaveImage:
        return QStringLiteral("save-image");
    case Command::Report:
        return QStringLiteral("report");
    case Command::Trace:
        break;
    }
    return QStringLiteral("trace-file");
}

// Whatever a rewrite of the file would change: which file it is, its times and its bytes.
QString stamp(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + QStringLiteral(": nothing");
    return QStringLiteral("%1: inode %2, modified %3.%4, changed %5.%6, %7 bytes: %8")
        .arg(path)
        .arg(status.st_ino)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec)
        .arg(status.st_ctim.tv_sec)
        .arg(status.st_ctim.tv_nsec)
        .arg(status.st_size)
        .arg(QString::fromLatin1(FileContent::read(path).toHex()));
}

QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// What a name in the file system is, without following a link: its type and what it holds (a
// file's bytes, a link's target, a device's numbers), as a line that a difference shows in.
QString describe(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + QStringLiteral(": nothing");
    if (S_ISREG(status.st_mode)) {
        const QByteArray content = FileContent::read(path);
        return QStringLiteral("%1: a file of %2 bytes, SHA-256 %3")
            .arg(path)
            .arg(content.size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1: a link to %2").arg(path, QFile::symLinkTarget(path));
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("%1: a device %2:%3")
            .arg(path)
            .arg(major(status.st_rdev))
            .arg(minor(status.st_rdev));
    if (S_ISFIFO(status.st_mode))
        return path + QStringLiteral(": a FIFO");
    if (S_ISSOCK(status.st_mode))
        return path + QStringLiteral(": a socket");
    if (S_ISDIR(status.st_mode))
        return path + QStringLiteral(": a folder");
    return path + QStringLiteral(": something else");
}

// Every name under the folder and what it is: a file left beside the target shows here too.
QStringList describeAllUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << describe(it.next());
    names.sort();
    return names;
}

// Whatever the other end of a pseudo-terminal has received, without waiting for more.
QByteArray pending(int master)
{
    QByteArray bytes;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the terminal has been hung up
        bytes.append(buffer, got);
    }
    return bytes;
}

// A pseudo-terminal of the test's own, with its terminal end held open (but not as anyone's
// controlling terminal), so that what was written to it can be read after the program ended.
class OwnTerminal
{
public:
    OwnTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = QByteArray(::ptsname(master_));
        terminal_ = ::open(path_.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~OwnTerminal()
    {
        for (const int end : {terminal_, master_}) {
            if (end >= 0)
                ::close(end);
        }
    }
    OwnTerminal(const OwnTerminal &) = delete;
    OwnTerminal &operator=(const OwnTerminal &) = delete;

    bool isValid() const { return master_ >= 0 && terminal_ >= 0; }
    int master() const { return master_; }
    int terminal() const { return terminal_; }
    QString path() const { return QFile::decodeName(path_); }
    const char *nativePath() const { return path_.constData(); }

private:
    int master_ = -1;
    int terminal_ = -1;
    QByteArray path_;
};

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(LinkOwner)

class TestFileTargets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveTargets_data();
    void saveTargets();
    void nameTakenDuringTheSave_data();
    void nameTakenDuringTheSave();
    void saveReplacesAFile_data();
    void saveReplacesAFile();
    void linksInASharedFolder_data();
    void linksInASharedFolder();
    void imageSources_data();
    void imageSources();
    void stopEndsAWaitingOpen_data();
    void stopEndsAWaitingOpen();
    void stopEndsABlockedWrite();
    void ownTerminalIsNoPort_data();
    void ownTerminalIsNoPort();

private:
    QString simPath() const { return QString::fromStdString(sim_->devicePath()); }
    QString place(QString text, const QString &target = QString()) const;
    QString makeNode(Target target, const QString &name);
    QStringList saveArguments(Command command, const QString &file) const;
    QByteArray wholeRun(Command command);

    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestFileTargets::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    sim_->setMemory(Memory::Card16, ImageBytes::toMemory(ImageBytes::everyByte().repeated(
                                        int(ReaderSim::kCard16Size) / ImageBytes::kByteValues)));
}

void TestFileTargets::cleanup()
{
    sim_.reset();
    dir_.reset();
}

QString TestFileTargets::place(QString text, const QString &target) const
{
    text.replace(kSimPlace, simPath());
    if (!target.isEmpty())
        text.replace(kTargetPlace, QFileInfo(target).canonicalFilePath());
    return text;
}

QStringList TestFileTargets::saveArguments(Command command, const QString &file) const
{
    const QStringList port1{u"--port1"_s, simPath()};
    switch (command) {
    case Command::SaveImage:
        return port1 + kWholeCard16 + QStringList{u"--save-image"_s, file};
    case Command::Report:
        return port1 + QStringList{u"--check-reader"_s, u"--report"_s, file};
    case Command::Trace:
        break;
    }
    return port1 + QStringList{u"--identify"_s, u"--trace-file"_s, file};
}

// Every command a whole run sends the reader, from a run of the test's own that saves elsewhere;
// empty when that run fails.
QByteArray TestFileTargets::wholeRun(Command command)
{
    if (command == Command::SaveImage)
        return ImageBytes::reads(kCard16Read, 0, int(ReaderSim::kCard16Size));
    QTemporaryDir elsewhere;
    if (!elsewhere.isValid())
        return QByteArray();
    const Outcome alone = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH),
        saveArguments(command, elsewhere.filePath(QStringLiteral("report.xml"))));
    const QByteArray received = QByteArray::fromStdString(sim_->received());
    sim_->clearReceived();
    return alone.exitCode == ExpectedExit::kSuccess ? received : QByteArray();
}

// The FIFO, device node or socket a target names, made in the test's folder; empty when it
// cannot be, with errno saying why.
QString TestFileTargets::makeNode(Target target, const QString &name)
{
    const QString path = dir_->filePath(name);
    const QByteArray native = QFile::encodeName(path);
    switch (target) {
    case Target::Fifo:
        return ::mkfifo(native.constData(), S_IRUSR | S_IWUSR) == 0 ? path : QString();
    case Target::Device: {
        struct stat null = {};
        if (::stat("/dev/null", &null) != 0)
            return QString();
        return ::mknod(native.constData(), S_IFCHR | S_IRUSR | S_IWUSR, null.st_rdev) == 0
                   ? path
                   : QString();
    }
    case Target::Socket: {
        // The name stays once the socket is closed: a program that meant to listen there again
        // would find it gone if a save put a file in its place.
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (std::size_t(native.size()) >= sizeof address.sun_path)
            return QString();
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr *>(&address),
                                                   sizeof address) == 0;
        if (listener >= 0)
            ::close(listener);
        return bound ? path : QString();
    }
    default:
        return QString();
    }
}

void TestFileTargets::saveTargets_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<Target>("target");
    // Why the save fails; {target} is the end of the link, {sim} the emulator's line.
    QTest::addColumn<QString>("reason");

    const QString fifo = QStringLiteral("a FIFO, not a regular file");
    const QString device = QStringLiteral("a device, not a regular file");
    const QString socket = QStringLiteral("a socket, not a regular file");
    const QString port = QStringLiteral("the device behind Comm Port 1");
    const struct
    {
        const char *name;
        Target target;
        QString reason;
    } rows[] = {
        {"a full disk", Target::FullDisk, QStringLiteral("No space left on device")},
        {"a disk with room for half", Target::HalfRoom, QStringLiteral("No space left on device")},
        {"a file size limit of half", Target::SizeLimit, QStringLiteral("File too large")},
        {"a disk that fails the sync", Target::FailingSync,
         QStringLiteral("cannot put it on the disk: Input/output error")},
        {"a FIFO", Target::Fifo, QStringLiteral("it is ") + fifo},
        {"a device node", Target::Device, QStringLiteral("it is ") + device},
        {"a socket", Target::Socket, QStringLiteral("it is ") + socket},
        {"a link to a FIFO", Target::LinkToFifo,
         QStringLiteral("it is a link to {target}, ") + fifo},
        {"a link to a device node", Target::LinkToDevice,
         QStringLiteral("it is a link to {target}, ") + device},
        {"a link to a socket", Target::LinkToSocket,
         QStringLiteral("it is a link to {target}, ") + socket},
        {"the port", Target::Port, QStringLiteral("it is ") + port},
        {"a link to the port", Target::LinkToPort,
         QStringLiteral("it is a link to {sim}, ") + port},
        {"a read-only disk", Target::ReadOnlyDisk,
         QStringLiteral("it is on a read-only file system")},
        {"a new file on a read-only disk", Target::ReadOnlyNew,
         QStringLiteral("it is on a read-only file system")},
        {"/dev/stdout, a pipe", Target::StandardOutput,
         QStringLiteral("it is the standard output, ") + fifo},
        {"/proc/self/fd/2, a pipe", Target::StandardError,
         QStringLiteral("it is the standard error, ") + fifo},
    };
    for (const Command command : {Command::SaveImage, Command::Report}) {
        for (const auto &row : rows) {
            QTest::newRow(qPrintable(commandName(command) + QStringLiteral(" onto ") +
                                     QLatin1String(row.name)))
                << command << row.target << row.reason;
        }
    }
}

void TestFileTargets::saveTargets()
{
    QFETCH(Command, command);
    QFETCH(Target, target);
    QFETCH(QString, reason);

    // What the reader receives when the save goes as far as it can: every command of the run.
    QByteArray expected;
    if (target == Target::FullDisk || target == Target::HalfRoom || target == Target::SizeLimit ||
        target == Target::FailingSync) {
        expected = wholeRun(command);
        QVERIFY(!expected.isEmpty());
    }

    const QString diskFolder = dir_->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkdir(diskFolder));
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // Room for the old file and a page or two more, all of it filled but for what the row leaves.
    constexpr int kDiskPages = 4;
    std::unique_ptr<SmallDisk> disk;
    HeadlessProcess::ChildSetup inChild;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString file;
    QString end; // where the link leads
    switch (target) {
    case Target::FullDisk:
    case Target::HalfRoom: {
        disk = std::make_unique<SmallDisk>(diskFolder, kDiskPages * page);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        file = diskFolder + QStringLiteral("/card.bin");
        QVERIFY(FileContent::write(file, kOldContent));
        // Half of the image, and less than half of the report.
        QVERIFY(disk->leaveRoom(target == Target::FullDisk ? 0 : page));
        break;
    }
    case Target::ReadOnlyDisk:
    case Target::ReadOnlyNew: {
        disk = std::make_unique<SmallDisk>(diskFolder, kDiskPages * page);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        file = diskFolder + QStringLiteral("/card.bin");
        if (target == Target::ReadOnlyDisk)
            QVERIFY(FileContent::write(file, kOldContent));
        const QByteArray folder = QFile::encodeName(diskFolder);
        QVERIFY2(::mount("tmpfs", folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) ==
                     0,
                 std::strerror(errno));
        break;
    }
    case Target::StandardOutput:
        file = QStringLiteral("/dev/stdout");
        break;
    case Target::StandardError:
        file = QStringLiteral("/proc/self/fd/2");
        break;
    case Target::SizeLimit:
        file = dir_->filePath(QStringLiteral("card.bin"));
        QVERIFY(FileContent::write(file, kOldContent));
        // Past the limit a write fails with EFBIG: the program sees to it that SIGXFSZ, which
        // would kill it there by default, does not.
        inChild = [page] {
            const rlimit limit{rlim_t(page), rlim_t(page)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        };
        break;
    case Target::FailingSync:
        file = dir_->filePath(QStringLiteral("card.bin"));
        QVERIFY(FileContent::write(file, kOldContent));
        environment = Preloaded::failingFsync();
        break;
    case Target::Fifo:
    case Target::Device:
    case Target::Socket:
        if (target == Target::Device && ::geteuid() != 0)
            QSKIP("making a device node needs root (CAP_MKNOD)");
        file = makeNode(target, QStringLiteral("node"));
        QVERIFY2(!file.isEmpty(), std::strerror(errno));
        break;
    case Target::LinkToFifo:
    case Target::LinkToDevice:
    case Target::LinkToSocket: {
        const Target nodeKind = target == Target::LinkToFifo     ? Target::Fifo
                                : target == Target::LinkToDevice ? Target::Device
                                                                 : Target::Socket;
        if (nodeKind == Target::Device && ::geteuid() != 0)
            QSKIP("making a device node needs root (CAP_MKNOD)");
        end = makeNode(nodeKind, QStringLiteral("node"));
        QVERIFY2(!end.isEmpty(), std::strerror(errno));
        file = dir_->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(end, file));
        break;
    }
    case Target::Port:
        file = simPath();
        break;
    case Target::LinkToPort:
        end = simPath();
        file = dir_->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(end, file));
        break;
    }
    const QStringList before = describeAllUnder(dir_->path()) << describe(simPath());

    const bool refused = expected.isEmpty();
    const Outcome outcome = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH), saveArguments(command, file), inChild,
        refused ? kRefusalDeadline : HeadlessProcess::kLongestRun, environment);

    QCOMPARE(outcome.exitCode, kFailure);
    QCOMPARE(QString::fromUtf8(outcome.err),
             QStringLiteral("zem-cardtest: cannot write %1: %2\n").arg(file, place(reason, end)));
    // Refused before the reader is asked for anything; a disk that is full is found out only
    // once the bytes are in.
    QCOMPARE(QByteArray::fromStdString(sim_->received()), expected);
    if (refused || command == Command::SaveImage)
        QVERIFY2(outcome.out.isEmpty(), outcome.out.constData());
    else
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\d+ checks: \\d+ passed, 0 failed, 0 "
                                                   "skipped\\n$"))
                     .match(QString::fromUtf8(outcome.out))
                     .hasMatch(),
                 outcome.out.constData());
    // The old file or node as it was, byte for byte and type for type, and nothing beside it.
    QCOMPARE(describeAllUnder(dir_->path()) << describe(simPath()), before);
}

void TestFileTargets::nameTakenDuringTheSave_data()
{
    QTest::addColumn<Command>("command");
    // What takes the file's name once the reader has the first command: a FIFO or a link to the
    // emulator's line.
    QTest::addColumn<Target>("takenBy");
    QTest::addColumn<QString>("reason");

    for (const Command command : {Command::SaveImage, Command::Report}) {
        const QString name = commandName(command);
        QTest::newRow(qPrintable(name + QStringLiteral(", the name taken by a FIFO")))
            << command << Target::Fifo << QStringLiteral("it is a FIFO, not a regular file");
        QTest::newRow(qPrintable(name + QStringLiteral(", the name taken by a link to the port")))
            << command << Target::LinkToPort
            << QStringLiteral("it was replaced by a link while the save was under way");
    }
}

void TestFileTargets::nameTakenDuringTheSave()
{
    QFETCH(Command, command);
    QFETCH(Target, takenBy);
    QFETCH(QString, reason);

    const QByteArray expected = wholeRun(command);
    QVERIFY(!expected.isEmpty());
    const QString file = dir_->filePath(QStringLiteral("card.bin"));
    QVERIFY(FileContent::write(file, kOldContent));
    // Made beside it now and moved over it in one step, on the emulator's thread as the first
    // command comes in: the program looked at the name before it asked the reader for anything,
    // and finds it taken only if it looks again when it commits.
    const QString taker = dir_->filePath(QStringLiteral("taker"));
    if (takenBy == Target::Fifo)
        QVERIFY2(::mkfifo(QFile::encodeName(taker).constData(), S_IRUSR | S_IWUSR) == 0,
                 std::strerror(errno));
    else
        QVERIFY(QFile::link(simPath(), taker));
    auto swapped = std::make_shared<std::atomic<int>>(-1);
    sim_->setCommandObserver([swapped, from = QFile::encodeName(taker),
                              to = QFile::encodeName(file)](const std::string &) {
        int unset = -1;
        if (swapped->compare_exchange_strong(unset, 0))
            *swapped = ::rename(from.constData(), to.constData()) == 0 ? 1 : errno;
    });

    const Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), saveArguments(command, file));
    sim_->setCommandObserver({});

    QCOMPARE(swapped->load(), 1);
    QCOMPARE(outcome.exitCode, kFailure);
    QCOMPARE(QString::fromUtf8(outcome.err),
             QStringLiteral("zem-cardtest: cannot write %1: %2\n").arg(file, reason));
    QCOMPARE(QByteArray::fromStdString(sim_->received()), expected);
    // Nothing went through the FIFO or the link, and both are left as they were put there, with
    // nothing beside them.
    const QString taken = takenBy == Target::Fifo
                              ? file + QStringLiteral(": a FIFO")
                              : QStringLiteral("%1: a link to %2").arg(file, simPath());
    QCOMPARE(describeAllUnder(dir_->path()), QStringList{taken});
}

void TestFileTargets::saveReplacesAFile_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("throughALink");
    // The old file is nobody's, mode 600 (root runs the program): it stays nobody's.
    QTest::addColumn<bool>("someoneElses");

    for (const Command command : {Command::SaveImage, Command::Report}) {
        const QString name = commandName(command);
        QTest::newRow(qPrintable(name + QStringLiteral(" over a file")))
            << command << false << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" through a link")))
            << command << true << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" by root over a user's file")))
            << command << false << true;
        QTest::newRow(qPrintable(name + QStringLiteral(" by root through a link to a user's file")))
            << command << true << true;
    }
}

void TestFileTargets::saveReplacesAFile()
{
    QFETCH(Command, command);
    QFETCH(bool, throughALink);
    QFETCH(bool, someoneElses);

    if (someoneElses && !Unprivileged::asRoot())
        QSKIP("giving a file to another user needs root");
    if (someoneElses && (Unprivileged::uid() == uid_t(-1) || Unprivileged::gid() == gid_t(-1)))
        QSKIP("there is no user nobody or group nogroup");
    // A mode no new file would get by itself; a user's private file when it is someone else's.
    const mode_t kMode = someoneElses ? S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR | S_IRGRP;
    constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
    const QString old = dir_->filePath(QStringLiteral("card.bin"));
    QVERIFY(FileContent::write(old, kOldContent));
    QCOMPARE(::chmod(QFile::encodeName(old).constData(), kMode), 0);
    const uid_t owner = someoneElses ? Unprivileged::uid() : ::geteuid();
    const gid_t group = someoneElses ? Unprivileged::gid() : ::getegid();
    QCOMPARE(::chown(QFile::encodeName(old).constData(), owner, group), 0);
    const QString link = dir_->filePath(QStringLiteral("link"));
    if (throughALink)
        QVERIFY(QFile::link(old, link));
    const QString file = throughALink ? link : old;

    const Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), saveArguments(command, file));

    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
    const QByteArray saved = FileContent::read(old);
    if (command == Command::SaveImage)
        QCOMPARE(saved, ImageBytes::fromMemory(sim_->memory(Memory::Card16)));
    else
        QVERIFY2(saved.startsWith("<?xml") && saved.trimmed().endsWith("</testsuites>"),
                 saved.constData());
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(old).constData(), &status), 0);
    QCOMPARE(status.st_mode & kPermissionBits, kMode);
    QCOMPARE(status.st_uid, owner);
    QCOMPARE(status.st_gid, group);
    // A link stays one, to the same file, and nothing is left beside them.
    if (throughALink) {
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(old).canonicalFilePath());
    }
    const QStringList left =
        QDir(dir_->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    const QStringList expected =
        throughALink ? QStringList{u"card.bin"_s, u"link"_s} : QStringList{u"card.bin"_s};
    QCOMPARE(left, expected);
}

void TestFileTargets::linksInASharedFolder_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<LinkOwner>("linkOwner");
    // The folder's sticky bit, which keeps each user's names to that user.
    QTest::addColumn<bool>("sticky");
    // The link is a folder on the way to the file rather than the file's own name.
    QTest::addColumn<bool>("onTheWay");
    QTest::addColumn<bool>("followed");

    const struct
    {
        const char *name;
        LinkOwner owner;
        bool sticky;
        bool onTheWay;
        bool followed;
    } rows[] = {
        {"another user's link", LinkOwner::OtherUser, true, false, false},
        {"another user's link to a folder on the way", LinkOwner::OtherUser, true, true, false},
        {"the folder owner's link", LinkOwner::FolderOwner, true, false, true},
        {"the runner's own link", LinkOwner::Runner, true, false, true},
        {"another user's link in a folder that is not sticky", LinkOwner::OtherUser, false, false,
         true},
    };
    for (const Command command : {Command::SaveImage, Command::Report, Command::Trace}) {
        for (const auto &row : rows) {
            QTest::newRow(
                qPrintable(commandName(command) + QStringLiteral(", ") + QLatin1String(row.name)))
                << command << row.owner << row.sticky << row.onTheWay << row.followed;
        }
    }
}

void TestFileTargets::linksInASharedFolder()
{
    QFETCH(Command, command);
    QFETCH(LinkOwner, linkOwner);
    QFETCH(bool, sticky);
    QFETCH(bool, onTheWay);
    QFETCH(bool, followed);

    // Root runs the program: the system would pass over no rule of its own for root.
    if (!Unprivileged::asRoot())
        QSKIP("another user's link can be made only by root here");
    if (Unprivileged::uid() == uid_t(-1) || Unprivileged::gid() == gid_t(-1))
        QSKIP("there is no user nobody or group nogroup");
    const uid_t root = ::geteuid();
    const uid_t nobody = Unprivileged::uid();

    // The file the link leads to, in a folder of root's own.
    const QString victims = QFileInfo(dir_->path()).canonicalFilePath() + QStringLiteral("/victim");
    QVERIFY(QDir().mkdir(victims));
    const QString victim = victims + QStringLiteral("/card.bin");
    QVERIFY(FileContent::write(victim, kOldContent));
    // Times of long ago, that any rewrite would change.
    const timespec longAgo[] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(victim).constData(), longAgo, 0), 0);

    // A folder every user may write to, as /tmp; root's, or nobody's for the links of its owner.
    const QString shared = QFileInfo(dir_->path()).canonicalFilePath() + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    const QByteArray sharedName = QFile::encodeName(shared);
    QCOMPARE(::chmod(sharedName.constData(), (sticky ? S_ISVTX : 0) | S_IRWXU | S_IRWXG | S_IRWXO),
             0);
    const uid_t folderOwner = linkOwner == LinkOwner::OtherUser ? root : nobody;
    QCOMPARE(::chown(sharedName.constData(), folderOwner, Unprivileged::gid()), 0);
    const QString link = shared + (onTheWay ? QStringLiteral("/into") : QStringLiteral("/img"));
    QVERIFY(QFile::link(onTheWay ? victims : victim, link));
    const uid_t owner = linkOwner == LinkOwner::Runner ? root : nobody;
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), owner, Unprivileged::gid()), 0);
    const QString file = onTheWay ? link + QStringLiteral("/card.bin") : link;

    const QStringList before = describeAllUnder(dir_->path()) << stamp(victim);
    const Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), saveArguments(command, file));

    // Still a link, to the same place.
    QCOMPARE(QFile::symLinkTarget(link), onTheWay ? victims : victim);
    if (followed) {
        QVERIFY2(outcome.exitCode == ExpectedExit::kSuccess, outcome.err.constData());
        const QByteArray written = FileContent::read(victim);
        if (command == Command::SaveImage)
            QCOMPARE(written, ImageBytes::fromMemory(sim_->memory(Memory::Card16)));
        else if (command == Command::Report)
            QVERIFY2(written.startsWith("<?xml"), written.constData());
        else
            QVERIFY2(written.contains("->  V<CR>"), written.constData());
        return;
    }
    QCOMPARE(outcome.exitCode, kFailure);
    const QString what = command == Command::Trace ? QStringLiteral("the trace to ") + file : file;
    QCOMPARE(QString::fromUtf8(outcome.err),
             QStringLiteral("zem-cardtest: cannot write %1: %2 is a link owned by %3 in %4, a "
                            "folder every user may write to; there only a link of the folder's "
                            "owner (%5) or of the user running this program (%5) is followed\n")
                 .arg(what, link, userName(nobody), shared, userName(root)));
    // Refused before the reader is asked for anything, and nothing written anywhere.
    QVERIFY(sim_->received().empty());
    QCOMPARE(describeAllUnder(dir_->path()) << stamp(victim), before);
}

void TestFileTargets::imageSources_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Source>("source");
    // Why the image cannot be read; {target} is the end of the link, {sim} the emulator's line.
    QTest::addColumn<QString>("reason");

    const QString fifo = QStringLiteral("a FIFO, not a regular file");
    const QString device = QStringLiteral("a device, not a regular file");
    const QString port = QStringLiteral("the device behind Comm Port 1");
    const struct
    {
        const char *name;
        Source source;
        QString reason;
    } rows[] = {
        {"a FIFO that nobody writes", Source::Fifo, QStringLiteral("it is ") + fifo},
        {"a link to a FIFO", Source::LinkToFifo,
         QStringLiteral("it is a link to {target}, ") + fifo},
        {"a device that never ends", Source::Device, QStringLiteral("it is ") + device},
        {"a terminal", Source::Terminal, QStringLiteral("it is ") + device},
        {"the port", Source::Port, QStringLiteral("it is ") + port},
        {"a link to the port", Source::LinkToPort,
         QStringLiteral("it is a link to {sim}, ") + port},
        {"/dev/stdin, a pipe", Source::StandardInput,
         QStringLiteral("it is the standard input, ") + fifo},
    };
    for (const QString &command :
         {QStringLiteral("--load-image"), QStringLiteral("--verify-image")}) {
        for (const auto &row : rows) {
            QTest::newRow(
                qPrintable(command.mid(2) + QStringLiteral(" from ") + QLatin1String(row.name)))
                << command << row.source << row.reason;
        }
    }
}

void TestFileTargets::imageSources()
{
    QFETCH(QString, command);
    QFETCH(Source, source);
    QFETCH(QString, reason);

    OwnTerminal terminal;
    QVERIFY2(terminal.isValid(), std::strerror(errno));
    QString file;
    QString end; // where the link leads
    switch (source) {
    case Source::Fifo:
    case Source::LinkToFifo:
        file = makeNode(Target::Fifo, QStringLiteral("fifo"));
        QVERIFY2(!file.isEmpty(), std::strerror(errno));
        if (source == Source::LinkToFifo) {
            end = file;
            file = dir_->filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(end, file));
        }
        break;
    case Source::Device:
        file = QStringLiteral("/dev/zero");
        break;
    case Source::Terminal:
        file = terminal.path();
        break;
    case Source::Port:
        file = simPath();
        break;
    case Source::LinkToPort:
        end = simPath();
        file = dir_->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(end, file));
        break;
    case Source::StandardInput:
        file = QStringLiteral("/dev/stdin");
        break;
    }
    const std::vector<std::uint8_t> memory = sim_->memory(Memory::Card16);

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH),
        {u"--port1"_s, simPath(), u"--device"_s, u"16bit"_s, command, file}, kRefusalDeadline);
    // Refused at once: nothing is waited for.
    QVERIFY2(outcome.exitCode != -1,
             qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
    QCOMPARE(outcome.exitCode, kFailure);
    QCOMPARE(QString::fromUtf8(outcome.err),
             QStringLiteral("zem-cardtest: cannot read %1: %2\n").arg(file, place(reason, end)));
    QVERIFY(outcome.out.isEmpty());
    QVERIFY(sim_->received().empty());
    QVERIFY(sim_->memory(Memory::Card16) == memory);
    // The terminal was not even opened, let alone written to.
    QCOMPARE(pending(terminal.master()), QByteArray());
}

void TestFileTargets::stopEndsAWaitingOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("load, Ctrl-C") << "--load-image" << int(SIGINT);
    QTest::newRow("verify, SIGTERM") << "--verify-image" << int(SIGTERM);
}

void TestFileTargets::stopEndsAWaitingOpen()
{
    QFETCH(QString, command);
    QFETCH(int, signalNumber);

    // A regular file whose open waits: the test holds a write lease on it (as Samba does for a
    // file it serves), so that another program's open waits until the lease is let go, or the
    // system's lease-break time is up. The holder hears of the waiting open by SIGIO, which
    // would end the test.
    const QString file = dir_->filePath(QStringLiteral("card.bin"));
    QVERIFY(FileContent::write(file, ImageBytes::everyByte()));
    const auto formerSigio = std::signal(SIGIO, SIG_IGN);
    const auto restoring = qScopeGuard([formerSigio] { std::signal(SIGIO, formerSigio); });
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    const auto closing = qScopeGuard([holder] { ::close(holder); });
    if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0)
        QSKIP(qPrintable(QStringLiteral("cannot take a lease on a file (that needs its owner or "
                                        "CAP_LEASE): ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const std::vector<std::uint8_t> memory = sim_->memory(Memory::Card16);

    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  {u"--port1"_s, simPath(), u"--device"_s, u"16bit"_s, command, file});
    QVERIFY(process.waitForStarted());
    // A lease that is being broken for a reader is on its way down to a read lease.
    QTRY_VERIFY2_WITH_TIMEOUT(::fcntl(holder, F_GETLEASE) == F_RDLCK,
                              "the program's open of the image did not come to wait for the lease",
                              int(kWaiting.count()));
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY2(process.waitForFinished(int(kStopDeadline.count())),
             "the stop did not end the open that waited");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    QCOMPARE(
        QString::fromUtf8(process.readAllStandardError()),
        QStringLiteral("zem-cardtest: stopped by %1 before anything was sent to the reader\n")
            .arg(signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    QVERIFY(sim_->received().empty());
    QVERIFY(sim_->memory(Memory::Card16) == memory);
}

void TestFileTargets::stopEndsABlockedWrite()
{
    // The trace goes to a FIFO whose reader never reads: once the pipe is full, the next line of
    // the trace waits in its write, outside the event loop, until something ends it.
    const QString fifo = dir_->filePath(QStringLiteral("trace"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), S_IRUSR | S_IWUSR), 0);
    const int reader =
        ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // A writer of the test's own, which never writes: it only asks whether the pipe takes more.
    const int looker =
        ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(looker >= 0);
    const auto closing = qScopeGuard([reader, looker] {
        ::close(looker);
        ::close(reader);
    });
    const auto full = [looker] {
        pollfd room = {looker, POLLOUT, 0};
        return ::poll(&room, 1, 0) == 0;
    };

    const QString image = dir_->filePath(QStringLiteral("card.bin"));
    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  {u"--port1"_s, simPath(), u"--device"_s, u"16bit"_s, u"--save-image"_s, image,
                   u"--length"_s, u"8192"_s, u"--trace-file"_s, fifo});
    QVERIFY(process.waitForStarted());
    // Once the pipe takes no more, the program's next line of the trace waits.
    QTRY_VERIFY2_WITH_TIMEOUT(full(), "the trace never filled its pipe", int(kWaiting.count()));
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY2(process.waitForFinished(int(kStopDeadline.count())),
             "the stop did not end the write that waited");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(SIGINT));
    QVERIFY(!QFileInfo::exists(image));
}

namespace {
// Where the process number of the other session's program goes in a reason.
const QString kPidPlace = QStringLiteral("{pid}");
// Longer than any run against a terminal takes; the program is ended when the row is done.
constexpr int kHolderSeconds = 600;
} // namespace

void TestFileTargets::ownTerminalIsNoPort_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<Holder>("holder");
    // Why the port cannot be opened; empty: it is a port like any other.
    QTest::addColumn<QString>("reason");

    const QString own = QStringLiteral(" is the terminal this program runs in, not a serial line");
    QTest::newRow("/dev/tty, its controlling terminal")
        << "/dev/tty" << Holder::ControllingTerminal << u"/dev/tty"_s + own;
    QTest::newRow("its controlling terminal by its name")
        << kPtyPlace << Holder::ControllingTerminal << kPtyPlace + own;
    QTest::newRow("the terminal on its standard input")
        << kPtyPlace << Holder::StandardInput << kPtyPlace + own;
    QTest::newRow("the console") << "/dev/console" << Holder::Nobody
                                 << "/dev/console is the console or a virtual console, not a "
                                    "serial line";
    // What is sent there lands on that program's screen, a shell's as a rule.
    QTest::newRow("the terminal of another program's session")
        << kPtyPlace << Holder::OtherSession
        << kPtyPlace + u" is the terminal of another program (sleep, process "_s + kPidPlace +
               u"), not a serial line to a reader"_s;
    QTest::newRow("the pseudo-terminal multiplexer")
        << "/dev/ptmx" << Holder::Nobody << "/dev/ptmx is not a serial port";
    // The emulator's line is one of these; the rule must not take them all.
    QTest::newRow("a pseudo-terminal that is nobody's terminal")
        << kPtyPlace << Holder::Nobody << QString();
}

void TestFileTargets::ownTerminalIsNoPort()
{
    QFETCH(QString, device);
    QFETCH(Holder, holder);
    QFETCH(QString, reason);

    OwnTerminal terminal;
    QVERIFY2(terminal.isValid(), std::strerror(errno));
    device.replace(kPtyPlace, terminal.path());
    reason.replace(kPtyPlace, terminal.path());
    if (!QFileInfo::exists(device))
        QSKIP(qPrintable(device + QStringLiteral(" does not exist here")));

    // In the child, between fork and exec: system calls only.
    HeadlessProcess::ChildSetup inChild;
    const char *path = terminal.nativePath();
    const int held = terminal.terminal();
    switch (holder) {
    case Holder::Nobody:
        break;
    case Holder::ControllingTerminal:
        // A session of its own, whose first terminal opened becomes its controlling terminal.
        inChild = [path] {
            ::setsid();
            ::open(path, O_RDWR);
        };
        break;
    case Holder::StandardInput:
        inChild = [held] {
            ::dup2(held, STDIN_FILENO);
        };
        break;
    case Holder::OtherSession:
        break;
    }
    // A program that has the terminal as its own, from a session it leads, as a shell has.
    QProcess session;
    if (holder == Holder::OtherSession) {
        session.setChildProcessModifier([path] {
            ::setsid();
            ::open(path, O_RDWR);
        });
        session.start(QStringLiteral("sleep"), {QString::number(kHolderSeconds)});
        QVERIFY2(session.waitForStarted(), qPrintable(session.errorString()));
        reason.replace(kPidPlace, QString::number(session.processId()));
    }
    const auto endSession = qScopeGuard([&session] {
        session.kill();
        session.waitForFinished();
    });
    const Outcome outcome = HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH),
                                                 {u"--port1"_s, device, u"--identify"_s}, inChild);

    QCOMPARE(outcome.exitCode, kFailure);
    const QString err = QString::fromUtf8(outcome.err);
    if (reason.isEmpty()) {
        // Opened and asked: it is nobody's reader, so nothing answers.
        QCOMPARE(pending(terminal.master()), QByteArray("V\r"));
        QVERIFY2(err.startsWith(QStringLiteral("Error Communicating with Reader\n")),
                 qPrintable(err));
        return;
    }
    QVERIFY2(err.startsWith(QStringLiteral("unable to open port\n") + reason), qPrintable(err));
    QCOMPARE(pending(terminal.master()), QByteArray());
}

QTEST_GUILESS_MAIN(TestFileTargets)
#include "tst_filetargets.moc"
