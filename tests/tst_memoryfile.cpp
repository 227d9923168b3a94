// The emulator's memory file: what a person prepares by hand and leaves with it for days. Every
// write it acknowledges is kept, a write it cannot keep is answered as failed, and the person's
// file keeps its place, its mode and its content unless the card was written.

#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "lineport.h"
#include "memorytext.h"
#include "readersim.h"
#include "simprogram.h"
#include "unprivileged.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

// For the answers to a card's worth of writes sent at once, each saved before it is answered.
constexpr std::chrono::milliseconds kBurstTimeout = 60s;

constexpr char kGood = '\x05';
constexpr char kWriteFailed = '\x02';
constexpr char kBlank = '\xFF';
constexpr int kDumpLength = 256;

constexpr int kCard8 = MemoryText::kCard8;
constexpr int kCard16 = MemoryText::kCard16;

constexpr mode_t kReadOnly = 0444;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kClosedFolder = 0555;
// Lets another user through a folder without letting it see in.
constexpr mode_t kPassThrough = 0711;
// Room for the memory file and one save beside it, no more.
constexpr char kSmallDisk[] = "size=64k";

int msec(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

// What goes before the emulator on its command line: run as an unprivileged user when asked and
// we are root (root passes every permission and would hide what a user in dialout meets).
QStringList runAs(bool unprivileged)
{
    return unprivileged && Unprivileged::asRoot() ? Unprivileged::prefix() : QStringList();
}

HeadlessProcess::Outcome runToEnd(const QStringList &arguments, bool unprivileged = false)
{
    const QStringList line =
        runAs(unprivileged) + QStringList{QStringLiteral(ZEM_READER_SIM_PATH)} + arguments;
    return HeadlessProcess::run(line.first(), line.mid(1), SimProgram::kProcessTimeout);
}

// The same content as a person might type it: comments, blank lines, lower case, CR LF.
QByteArray handWritten(const QList<MemoryText::Poke> &pokes = {})
{
    QByteArray text = MemoryText::of(pokes).toLower();
    text.replace("zem-reader-sim memory 1", "# card for the bench\nzem-reader-sim memory 1");
    text.replace("card16 8192", "\n# the 16-bit card\ncard16 8192");
    text.replace("\n", "\r\n");
    return text;
}

// Everything about the entries of a folder that a save could change: kind, mode, owner, the
// file itself (inode, time) and its content, or where a link leads.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat status = {};
        if (::lstat(path.constData(), &status) != 0) {
            entries << name + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        QString what;
        if (S_ISLNK(status.st_mode))
            what = u"-> "_s + QFile::symLinkTarget(dir.filePath(name));
        else if (S_ISREG(status.st_mode))
            what =
                QString::fromLatin1(QCryptographicHash::hash(FileContent::read(dir.filePath(name)),
                                                             QCryptographicHash::Sha1)
                                        .toHex());
        entries << QStringLiteral("%1 mode %2 owner %3:%4 inode %5 time %6.%7 %8")
                       .arg(name)
                       .arg(status.st_mode, 0, 8)
                       .arg(status.st_uid)
                       .arg(status.st_gid)
                       .arg(status.st_ino)
                       .arg(status.st_mtim.tv_sec)
                       .arg(status.st_mtim.tv_nsec)
                       .arg(what);
    }
    return entries;
}

mode_t modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
}

// A scratch folder, work/, that the emulator's user may use: owned by the unprivileged user
// when the emulator runs as one.
class Scratch
{
public:
    explicit Scratch(bool unprivileged) : unprivileged_(unprivileged && Unprivileged::asRoot())
    {
        folder_ = top_.filePath(QStringLiteral("work"));
        valid_ = top_.isValid() && QDir().mkdir(folder_) && own(folder_) &&
                 ::chmod(QFile::encodeName(top_.path()).constData(), kPassThrough) == 0;
    }

    bool isValid() const { return valid_; }
    QString folder() const { return folder_; }
    QString path(const QString &name) const { return QDir(folder_).filePath(name); }

    // Hands a file the test made to the emulator's user.
    bool own(const QString &path) const
    {
        if (!unprivileged_)
            return true;
        return ::lchown(QFile::encodeName(path).constData(), Unprivileged::uid(),
                        Unprivileged::gid()) == 0;
    }
    bool put(const QString &name, const QByteArray &content, mode_t mode) const
    {
        const QString file = path(name);
        return FileContent::write(file, content) && own(file) &&
               ::chmod(QFile::encodeName(file).constData(), mode) == 0;
    }

private:
    QTemporaryDir top_;
    QString folder_;
    bool unprivileged_;
    bool valid_ = false;
};

// A small file system of the test's own on a folder, gone with this object.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder) : folder_(QFile::encodeName(folder))
    {
        mounted_ =
            ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, kSmallDisk) == 0;
        if (!mounted_)
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted_ && ::umount(folder_.constData()) != 0)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString error_;
};

// Writes a file until the disk is full. True when it then is.
bool fillUp(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const QByteArray block(kDumpLength, 'x');
    while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

} // namespace

class TestMemoryFile : public QObject
{
    Q_OBJECT

private slots:
    void writeObserverDecides_data();
    void writeObserverDecides();

    void refusedAtStart_data();
    void refusedAtStart();
    void writeThatCannotBeSaved_data();
    void writeThatCannotBeSaved();
    void savedInThePersonsFile_data();
    void savedInThePersonsFile();
    void untouchedWithoutWrites_data();
    void untouchedWithoutWrites();
    void secondEmulatorRefused_data();
    void secondEmulatorRefused();
    void twoStartedTogether_data();
    void twoStartedTogether();
    void killedWhileSaving_data();
    void killedWhileSaving();
};

// The hook the memory file hangs on: it sees the new byte before the answer goes out, and what
// it says decides the answer and whether the byte stays.
void TestMemoryFile::writeObserverDecides_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("memory");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("kept");

    QTest::newRow("8-bit, kept") << QByteArray("y0012A\r") << int(ReaderSim::Memory::Card8) << 12
                                 << true;
    QTest::newRow("8-bit, not kept")
        << QByteArray("y0012A\r") << int(ReaderSim::Memory::Card8) << 12 << false;
    QTest::newRow("16-bit, not kept")
        << QByteArray("w8191Z\r") << int(ReaderSim::Memory::Card16) << 8191 << false;
    QTest::newRow("internal, not kept")
        << QByteArray("W1023!\r") << int(ReaderSim::Memory::IntEprom) << 1023 << false;
}

void TestMemoryFile::writeObserverDecides()
{
    QFETCH(QByteArray, command);
    QFETCH(int, memory);
    QFETCH(int, address);
    QFETCH(bool, kept);

    const auto which = ReaderSim::Memory(memory);
    const char before = 'o';
    const char written = command.at(command.size() - 2);
    ReaderSim sim;
    std::vector<std::uint8_t> content = sim.memory(which);
    content.at(std::size_t(address)) = std::uint8_t(before);
    sim.setMemory(which, content);

    std::mutex seenLock;
    QList<char> seen;
    sim.setWriteObserver([&](ReaderSim::Memory changed) {
        const char now = char(sim.memory(changed).at(std::size_t(address)));
        const std::lock_guard<std::mutex> lock(seenLock);
        seen << now;
        return kept;
    });
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));

    QCOMPARE(port.exchange(command, 1), QByteArray(1, kept ? kGood : kWriteFailed));
    QCOMPARE(char(sim.memory(which).at(std::size_t(address))), kept ? written : before);
    // The byte next to it is not touched by the undo.
    QCOMPARE(char(sim.memory(which).at(std::size_t(address - 1))), kBlank);

    // A read on the line agrees.
    const char read = memory == int(ReaderSim::Memory::Card8)    ? 'x'
                      : memory == int(ReaderSim::Memory::Card16) ? 'r'
                                                                 : 'R';
    QCOMPARE(port.exchange(read + command.mid(1, SimProgram::kAddressDigits) + '\r', 2),
             SimProgram::goodRead(kept ? written : before));
    sim.stop();

    const std::lock_guard<std::mutex> lock(seenLock);
    QCOMPARE(seen, QList<char>{written});
}

// Whatever a save would run into later is found at the start, and nothing is changed.
void TestMemoryFile::refusedAtStart_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("why");

    QTest::newRow("a FIFO") << "fifo" << false << "it is a FIFO, not a regular file";
    QTest::newRow("a link to a FIFO") << "link to fifo" << false << "it is a FIFO";
    QTest::newRow("a device") << "device" << false << "it is a character device";
    QTest::newRow("a link to a device") << "link to device" << false << "character device";
    QTest::newRow("a link to nothing") << "dangling link" << false << "a link to a file that is";
    QTest::newRow("read-only file") << "read-only" << true << "it is read-only";
    QTest::newRow("read-only file, for root too") << "read-only" << false << "it is read-only";
    QTest::newRow("file the user may not write")
        << "other owner" << true << "cannot write memory file";
    QTest::newRow("folder closed, file there")
        << "closed folder" << true << "cannot make a file in";
    QTest::newRow("folder closed, no file yet")
        << "closed folder, no file" << true << "cannot write memory file";
}

void TestMemoryFile::refusedAtStart()
{
    QFETCH(QString, setup);
    QFETCH(bool, unprivileged);
    QFETCH(QString, why);

    Scratch scratch(unprivileged);
    QVERIFY(scratch.isValid());
    const QString file = scratch.path(u"cards.mem"_s);
    const QByteArray file8 = QFile::encodeName(file);
    const QByteArray content = handWritten({{kCard8, 0, 'A'}});
    QString argument = file;
    if (setup == u"fifo"_s || setup == u"link to fifo"_s) {
        const QString fifo = setup == u"fifo"_s ? file : scratch.path(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), S_IRUSR | S_IWUSR), 0);
        if (fifo != file)
            QVERIFY(QFile::link(fifo, file));
    } else if (setup == u"device"_s) {
        argument = QStringLiteral("/dev/null");
    } else if (setup == u"link to device"_s) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), file));
    } else if (setup == u"dangling link"_s) {
        QVERIFY(QFile::link(scratch.path(u"gone.mem"_s), file));
    } else if (setup == u"read-only"_s) {
        QVERIFY(scratch.put(u"cards.mem"_s, content, kReadOnly));
    } else if (setup == u"other owner"_s) {
        if (!Unprivileged::asRoot())
            QSKIP("needs root to make a file that belongs to someone else");
        // Root's, and only root may write it.
        QVERIFY(FileContent::write(file, content));
        QCOMPARE(::chmod(file8.constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH), 0);
    } else if (setup == u"closed folder"_s) {
        QVERIFY(scratch.put(u"cards.mem"_s, content, S_IRUSR | S_IWUSR));
    }
    if (setup.startsWith(u"closed folder"_s))
        QCOMPARE(::chmod(QFile::encodeName(scratch.folder()).constData(), kClosedFolder), 0);
    const QStringList before = snapshot(scratch.folder());

    const HeadlessProcess::Outcome outcome = runToEnd({u"--memory-file"_s, argument}, unprivileged);
    const QString err = QString::fromLocal8Bit(outcome.err);
    QVERIFY2(outcome.exitCode == ExpectedExit::kFailure,
             qPrintable(QString::number(outcome.exitCode) + u": "_s + err));
    QVERIFY2(err.contains(why) && err.contains(argument), qPrintable(err));
    QVERIFY(outcome.out.isEmpty());
    QCOMPARE(snapshot(scratch.folder()), before);
}

// A write is answered as written only once it is in the file. When it cannot be saved the
// program hears "write failed", the memory keeps its old byte, the person reads why once, and
// writes work again as soon as the cause is gone.
void TestMemoryFile::writeThatCannotBeSaved_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder closed while running") << "closed folder";
    QTest::newRow("disk full") << "disk full";
}

void TestMemoryFile::writeThatCannotBeSaved()
{
    QFETCH(QString, cause);
    const bool unprivileged = true;
    Scratch scratch(unprivileged);
    QVERIFY(scratch.isValid());
    std::optional<SmallDisk> disk;
    if (cause == u"disk full"_s) {
        disk.emplace(scratch.folder());
        if (!disk->mounted())
            QSKIP(qPrintable(u"cannot mount a small file system here (it takes root): "_s +
                             disk->error()));
        QVERIFY(scratch.own(scratch.folder()));
        QCOMPARE(::chmod(QFile::encodeName(scratch.folder()).constData(), kFolderMode), 0);
    }
    const QString file = scratch.path(u"cards.mem"_s);
    QVERIFY(scratch.put(u"cards.mem"_s, MemoryText::of({{kCard8, 12, 'A'}}), S_IRUSR | S_IWUSR));

    SimProgram sim({u"--memory-file"_s, file}, runAs(unprivileged));
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("y0012B\r", 1), QByteArray(1, kGood));
    const QByteArray saved = MemoryText::of({{kCard8, 12, 'B'}});
    QCOMPARE(FileContent::read(file), saved);

    const QByteArray folder = QFile::encodeName(scratch.folder());
    const QString fillerFile = scratch.path(u"filler"_s);
    if (cause == u"disk full"_s)
        QVERIFY(fillUp(fillerFile));
    else
        QCOMPARE(::chmod(folder.constData(), kClosedFolder), 0);
    const QStringList before = snapshot(scratch.folder());

    const QList<QByteArray> refused = {"y0012C\r", "y0013D\r", "w0100E\r", "W0000F\r", "y0012G\r"};
    for (const QByteArray &command : refused)
        QCOMPARE(sim.exchange(command, 1), QByteArray(1, kWriteFailed));
    QCOMPARE(sim.exchange("x0012\r", 2), SimProgram::goodRead('B'));
    QCOMPARE(sim.exchange("x0013\r", 2), SimProgram::goodRead(kBlank));
    QCOMPARE(sim.exchange("r0100\r", 2), SimProgram::goodRead(kBlank));
    QCOMPARE(sim.exchange("R0000\r", 2), SimProgram::goodRead(kBlank));
    QCOMPARE(snapshot(scratch.folder()), before);
    // Told once, with the file and the reason.
    QTRY_VERIFY_WITH_TIMEOUT(sim.errors().contains(file), msec(SimProgram::kReplyTimeout));
    QVERIFY2(sim.errors().count(QStringLiteral("cannot write memory file ")) == 1,
             qPrintable(sim.errors()));

    if (cause == u"disk full"_s)
        QVERIFY(QFile::remove(fillerFile));
    else
        QCOMPARE(::chmod(folder.constData(), kFolderMode), 0);
    QCOMPARE(sim.exchange("y0013H\r", 1), QByteArray(1, kGood));
    QCOMPARE(FileContent::read(file), MemoryText::of({{kCard8, 12, 'B'}, {kCard8, 13, 'H'}}));
    QTRY_VERIFY_WITH_TIMEOUT(sim.errors().contains(u"is saved again"_s),
                             msec(SimProgram::kReplyTimeout));

    // Writes were refused during the run: the exit status says so.
    QVERIFY(sim.stop(SIGINT));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), ExpectedExit::kFailure);
    QVERIFY2(sim.errors().count(QStringLiteral("cannot write memory file ")) == 1 &&
                 sim.errors().contains(QStringLiteral("%1 write(s)").arg(refused.size())),
             qPrintable(sim.errors()));
}

// The content goes where the person's file is, and the file stays theirs: a link stays a link,
// the mode and owner stay, and nothing else in the folder is touched (a file called FILE.new
// least of all).
void TestMemoryFile::savedInThePersonsFile_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("unprivileged");
    // Root runs the emulator on a file of the unprivileged user's.
    QTest::addColumn<bool>("someoneElses");

    QTest::newRow("mode 0600") << false << 0600 << true << false;
    QTest::newRow("mode 0664") << false << 0664 << true << false;
    QTest::newRow("mode 0600, for root") << false << 0600 << false << false;
    QTest::newRow("through a link to another folder") << true << 0600 << true << false;
    QTest::newRow("through a link, for root") << true << 0640 << false << false;
    QTest::newRow("a user's file, for root") << false << 0640 << false << true;
}

void TestMemoryFile::savedInThePersonsFile()
{
    QFETCH(bool, throughLink);
    QFETCH(int, mode);
    QFETCH(bool, unprivileged);
    QFETCH(bool, someoneElses);
    if (someoneElses && !Unprivileged::asRoot())
        QSKIP("needs root to run on another user's file");

    Scratch scratch(unprivileged);
    QVERIFY(scratch.isValid());
    // The real file in a folder of its own, the link (when there is one) beside a FILE.new.
    QVERIFY(QDir(scratch.folder()).mkdir(u"cards"_s));
    QVERIFY(scratch.own(scratch.path(u"cards"_s)));
    const QString real =
        throughLink ? scratch.path(u"cards/real.mem"_s) : scratch.path(u"cards.mem"_s);
    const QString name = throughLink ? u"cards/real.mem"_s : u"cards.mem"_s;
    QVERIFY(scratch.put(name, handWritten(), mode_t(mode)));
    const QString file = scratch.path(u"cards.mem"_s);
    if (throughLink) {
        QCOMPARE(::symlink("cards/real.mem", QFile::encodeName(file).constData()), 0);
        QVERIFY(scratch.own(file));
    }
    if (someoneElses)
        QCOMPARE(
            ::chown(QFile::encodeName(real).constData(), Unprivileged::uid(), Unprivileged::gid()),
            0);
    QVERIFY(scratch.put(u"cards.mem.new"_s, "the person's own notes\n", S_IRUSR | S_IWUSR));
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &before), 0);
    // All but what a save must change: the real file, and the folder it is in.
    const QString changed = throughLink ? u"cards "_s : u"cards.mem "_s;
    auto neighbours = [&] {
        QStringList entries = snapshot(scratch.folder());
        entries.removeIf([&](const QString &entry) { return entry.startsWith(changed); });
        return entries;
    };
    const QStringList neighboursBefore = neighbours();

    SimProgram sim({u"--memory-file"_s, file}, runAs(unprivileged));
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("y0000Z\r", 1), QByteArray(1, kGood));
    QCOMPARE(sim.exchange("w4000Y\r", 1), QByteArray(1, kGood));
    // Saved before the answer, so it is in the file already.
    const QByteArray expected = MemoryText::of({{kCard8, 0, 'Z'}, {kCard16, 4000, 'Y'}});
    QCOMPARE(FileContent::read(real), expected);
    QVERIFY(sim.stop(SIGINT));
    QCOMPARE(sim.process.exitCode(), ExpectedExit::kSuccess);

    QCOMPARE(QFileInfo(file).isSymLink(), throughLink);
    QCOMPARE(FileContent::read(real), expected);
    QCOMPARE(modeOf(real), mode_t(mode));
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &after), 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(neighbours(), neighboursBefore);
    // Nothing left beside the real file either.
    const QStringList besideReal =
        throughLink ? QStringList{u"real.mem"_s}
                    : QStringList{u"cards"_s, u"cards.mem"_s, u"cards.mem.new"_s};
    QCOMPARE(QFileInfo(real).dir().entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             besideReal);
}

// A run with no write to the card leaves the file exactly as the person wrote it, comments and
// all: not rewritten, not replaced.
void TestMemoryFile::untouchedWithoutWrites_data()
{
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("started and interrupted") << QList<QByteArray>{} << SIGINT;
    QTest::newRow("reads, then terminated")
        << QList<QByteArray>{"x0000\r", "r8000\r", "R0033\r"} << SIGTERM;
    QTest::newRow("a dump, then hung up") << QList<QByteArray>{"-\r"} << SIGHUP;
    QTest::newRow("writes that changed nothing")
        << QList<QByteArray>{"y0256A\r", "y0012\r"} << SIGINT;
}

void TestMemoryFile::untouchedWithoutWrites()
{
    QFETCH(QList<QByteArray>, commands);
    QFETCH(int, signalNumber);

    Scratch scratch(true);
    QVERIFY(scratch.isValid());
    QVERIFY(scratch.put(u"cards.mem"_s, handWritten({{kCard8, 0, 'A'}}), S_IRUSR | S_IWUSR));
    const QStringList before = snapshot(scratch.folder());

    SimProgram sim({u"--memory-file"_s, scratch.path(u"cards.mem"_s)}, runAs(true));
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    for (const QByteArray &command : commands) {
        const int length = command == "-\r" ? kDumpLength : command.startsWith('y') ? 1 : 2;
        QCOMPARE(sim.exchange(command, length).size(), length);
    }
    QCOMPARE(sim.exchange("x0000\r", 2), SimProgram::goodRead('A'));
    QVERIFY(sim.stop(signalNumber));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), ExpectedExit::kSuccess);
    QCOMPARE(snapshot(scratch.folder()), before);
}

// One file, one emulator: a second one is refused however it names the file, and also after the
// first has replaced the file by saving, or while it is saving.
void TestMemoryFile::secondEmulatorRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<int>("writesFirst");
    QTest::addColumn<bool>("whileSaving");
    QTest::addColumn<bool>("unprivileged");

    QTest::newRow("same name") << false << 0 << false << false;
    QTest::newRow("through a link") << true << 0 << false << false;
    QTest::newRow("after the first has saved") << false << 3 << false << false;
    QTest::newRow("through a link, after saves") << true << 3 << false << false;
    QTest::newRow("while the first saves") << false << 0 << true << false;
    QTest::newRow("unprivileged, after saves") << false << 3 << false << true;
}

void TestMemoryFile::secondEmulatorRefused()
{
    QFETCH(bool, throughLink);
    QFETCH(int, writesFirst);
    QFETCH(bool, whileSaving);
    QFETCH(bool, unprivileged);

    Scratch scratch(unprivileged);
    QVERIFY(scratch.isValid());
    const QString file = scratch.path(u"cards.mem"_s);
    QVERIFY(scratch.put(u"cards.mem"_s, MemoryText::of(), S_IRUSR | S_IWUSR));
    const QString link = scratch.path(u"link.mem"_s);
    QVERIFY(QFile::link(file, link));
    const QString secondName = throughLink ? link : file;

    SimProgram first({u"--memory-file"_s, file}, runAs(unprivileged));
    QVERIFY2(first.connect(), qPrintable(first.whyNotConnected()));
    for (int i = 0; i < writesFirst; ++i)
        QCOMPARE(first.exchange(SimProgram::writeCommand('y', i, 'a'), 1), QByteArray(1, kGood));

    // Saves without a pause in between: a second emulator keeps meeting a file just replaced,
    // and is started again and again for as long as they go on.
    QByteArray burst;
    if (whileSaving) {
        for (int address = 0; address < kDumpLength; ++address)
            burst += SimProgram::writeCommand('y', address, 'b');
        first.send(burst);
    }
    QByteArray answers;
    QElapsedTimer clock;
    clock.start();
    do {
        const HeadlessProcess::Outcome second =
            runToEnd({u"--memory-file"_s, secondName}, unprivileged);
        const QString err = QString::fromLocal8Bit(second.err);
        QVERIFY2(second.exitCode == ExpectedExit::kFailure,
                 qPrintable(QString::number(second.exitCode) + u": "_s + err));
        QVERIFY2(err.contains(u"in use by another emulator"_s) && err.contains(secondName),
                 qPrintable(err));
        QVERIFY(second.out.isEmpty());
        if (first.port.waitForReadyRead(0) || first.port.bytesAvailable() > 0)
            answers += first.port.readAll();
    } while (whileSaving && answers.size() < kDumpLength &&
             clock.elapsed() < kBurstTimeout.count());
    if (whileSaving) {
        // A length of 0 would wait for a carriage return that never comes.
        if (answers.size() < kDumpLength)
            answers += first.collect(kDumpLength - int(answers.size()), kBurstTimeout);
        QCOMPARE(answers, QByteArray(kDumpLength, kGood));
    }

    // The first one goes on as before, and once it has stopped the file is free again.
    QCOMPARE(first.exchange("y0255Z\r", 1), QByteArray(1, kGood));
    QVERIFY(first.stop(SIGINT));
    QCOMPARE(first.process.exitCode(), ExpectedExit::kSuccess);
    SimProgram next({u"--memory-file"_s, secondName}, runAs(unprivileged));
    QVERIFY2(next.connect(), qPrintable(next.whyNotConnected()));
    QCOMPARE(next.exchange("x0255\r", 2), SimProgram::goodRead('Z'));
}

// Two started at the same moment: one serves, the other is refused, and the file is whole.
void TestMemoryFile::twoStartedTogether_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("file there") << true;
    QTest::newRow("file not made yet") << false;
}

void TestMemoryFile::twoStartedTogether()
{
    QFETCH(bool, fileThere);
    // Each round is one more chance for the two to meet in the middle of taking the file.
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        Scratch scratch(false);
        QVERIFY(scratch.isValid());
        const QString file = scratch.path(u"cards.mem"_s);
        if (fileThere)
            QVERIFY(scratch.put(u"cards.mem"_s, MemoryText::of(), S_IRUSR | S_IWUSR));

        SimProgram a({u"--memory-file"_s, file});
        SimProgram b({u"--memory-file"_s, file});
        auto settled = [](SimProgram &sim) {
            return sim.process.state() == QProcess::NotRunning || sim.process.canReadLine();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(a) && settled(b), msec(SimProgram::kProcessTimeout));
        SimProgram &served = a.process.state() == QProcess::Running ? a : b;
        SimProgram &refused = &served == &a ? b : a;
        QVERIFY2(refused.process.state() == QProcess::NotRunning ||
                     refused.process.waitForFinished(msec(SimProgram::kProcessTimeout)),
                 "both are serving");
        QCOMPARE(refused.process.exitCode(), ExpectedExit::kFailure);
        QVERIFY2(refused.errors().contains(u"in use by another emulator"_s),
                 qPrintable(refused.errors()));
        QVERIFY2(served.connect(), qPrintable(served.whyNotConnected()));
        QCOMPARE(served.exchange("y0001Q\r", 1), QByteArray(1, kGood));
        QCOMPARE(FileContent::read(file), MemoryText::of({{kCard8, 1, 'Q'}}));
    }
}

// An emulator killed at any moment of a save leaves the old file or the new one, whole: the next
// start loads it, with every write that was answered and, in order, perhaps the one being saved.
void TestMemoryFile::killedWhileSaving_data()
{
    QTest::addColumn<int>("answersBeforeKill");
    QTest::newRow("before the first answer") << 0;
    QTest::newRow("after one answer") << 1;
    QTest::newRow("after 17") << 17;
    QTest::newRow("after 100") << 100;
    QTest::newRow("after 201") << 201;
}

void TestMemoryFile::killedWhileSaving()
{
    QFETCH(int, answersBeforeKill);
    // A kill lands at a different moment of a save each time.
    constexpr int kRounds = 10;
    QByteArray written;
    QByteArray burst;
    for (int address = 0; address < kDumpLength; ++address) {
        written += char('a' + address % ('z' - 'a' + 1));
        burst += SimProgram::writeCommand('y', address, written.back());
    }
    for (int round = 0; round < kRounds; ++round) {
        Scratch scratch(false);
        QVERIFY(scratch.isValid());
        const QString file = scratch.path(u"cards.mem"_s);
        QVERIFY(FileContent::write(file, MemoryText::of()));
        {
            SimProgram sim({u"--memory-file"_s, file});
            QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
            sim.send(burst);
            if (answersBeforeKill > 0)
                QCOMPARE(sim.collect(answersBeforeKill, kBurstTimeout),
                         QByteArray(answersBeforeKill, kGood));
            QVERIFY(sim.stop(SIGKILL));
        }

        SimProgram again({u"--memory-file"_s, file});
        QVERIFY2(again.connect(), qPrintable(again.whyNotConnected()));
        const QByteArray dump = again.exchange("-\r", kDumpLength);
        QCOMPARE(dump.size(), kDumpLength);
        int kept = 0;
        while (kept < kDumpLength && dump[kept] == written[kept])
            ++kept;
        QVERIFY2(kept >= answersBeforeKill, qPrintable(QString::number(kept)));
        QCOMPARE(dump.mid(kept), QByteArray(kDumpLength - kept, kBlank));
    }
}

QTEST_GUILESS_MAIN(TestMemoryFile)
#include "tst_memoryfile.moc"
