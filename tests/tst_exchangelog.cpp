// The CSV log of a long run: its header and rows, the standard output, the targets it refuses
// as the images' writer does, and what a killed or cut-off writer leaves: whole rows only.

#include "exchangelog.h"
#include "filecontent.h"
#include "smalldisk.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;
using std::chrono::microseconds;

namespace {

// How long a child of the test gets to write its first rows, on a loaded machine.
constexpr int kChildDeadlineMs = 20000;
// Round, time since the start, kind, device, address, reply time and ending, as the expected rows
// below show. A field without a value stays empty but keeps its comma, so every row has six.
constexpr int kFields = 7;

// Builds one exchange as a run would report it. Both times are given in microseconds, and the
// status is left as it is by default, so a test that needs one sets it afterwards.
ExchangeRecord record(Kind kind, std::optional<CommandSet::Device> device,
                      std::optional<int> address, std::optional<int> replyUs, Ending ending,
                      int sinceStartUs)
{
    ExchangeRecord made;
    made.kind = kind;
    made.device = device;
    made.address = address;
    // Without a reply time the member is not touched, which the log shows as an empty field and
    // not as zero.
    if (replyUs)
        made.replyTime = microseconds(*replyUs);
    made.ending = ending;
    made.sinceStart = microseconds(sinceStartUs);
    return made;
}

// Every line of the log ends with its line feed and has all its fields; the header first.
QString wholeRowsProblem(const QByteArray &content)
{
    // Returns the first problem found, or an empty string when the content is whole, so callers
    // compare with QString() and a failure prints the reason.
    if (!content.startsWith(ExchangeLog::kHeader))
        return QStringLiteral("no header");
    // This comes before the split: a row cut off inside its last field still has all its commas,
    // and only the missing line feed gives it away.
    if (!content.endsWith('\n'))
        return QStringLiteral("the last row is cut off: ") + QString::fromUtf8(content.right(40));
    // The final line feed is taken off first. Otherwise the split would end with an empty piece,
    // which has no commas and would be reported as a bad row.
    const QList<QByteArray> lines = content.chopped(1).split('\n');
    for (const QByteArray &line : lines) {
        // Plain counting is enough because no kind, device or ending written by these tests holds
        // a comma; a quoted field with one would be counted wrongly. The header line goes through
        // the same count.
        if (line.count(',') != kFields - 1)
            return QStringLiteral("a row with the wrong fields: ") + QString::fromUtf8(line);
    }
    return QString();
}

} // namespace

// Tests of the log against real files, pipes and pseudo-terminals. Every test works in its own
// temporary folder, and the content is read back from outside the log. Where a log has to be
// killed or needs another standard output, it runs in a forked child, which leaves by _exit and so
// neither runs the remaining tests nor removes the folder.
class TestExchangeLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rows_data();
    void rows();
    void field_data();
    void field();
    void fileHoldsHeaderAndRows();
    void replacesAnOldFileKeepingItsMode();
    void refusals_data();
    void refusals();
    void standardOutput();
    void standardOutputThatIsThePort();
    void killedWriterLeavesWholeRows();
    void fullDiskLeavesWholeRows();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    // For logs that have no reader's device to refuse.
    const QList<RegularFileCheck::Port> noPorts_;
};

// Qt Test calls this before each test and each data row, so the rows of one test can make entries
// of the same names again.
void TestExchangeLog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestExchangeLog::cleanup()
{
    // Destroying the object removes the folder with all that the test left in it.
    dir_.reset();
}

void TestExchangeLog::rows_data()
{
    QTest::addColumn<int>("round");
    // The two enumerations travel as int and are cast back in the test, so they need not be known
    // to the meta-type system.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<QByteArray>("row");

    // The row test passes 1250000 and 20812 microseconds: the time since the start is written in
    // seconds, 1.250000, and the reply time in milliseconds, 20.812. Identify has neither device
    // nor address, hence the two empty fields.
    QTest::newRow("identify") << 1 << int(Kind::Identify) << int(Ending::Answer) << true
                              << QByteArray("1,1.250000,identify,,,20.812,answer\n");
    // The status character is A, code 0x41, and is written in hexadecimal.
    QTest::newRow("read status refused")
        << 12 << int(Kind::ReadStatus) << int(Ending::Status) << true
        << QByteArray("12,1.250000,read status,16bit,4321,20.812,status 0x41\n");
    QTest::newRow("write status timed out")
        << 3 << int(Kind::WriteStatus) << int(Ending::TimeOut) << false
        << QByteArray("3,1.250000,write status,16bit,4321,,time-out\n");
    // Four commas in a row: device, address and reply time are all empty.
    QTest::newRow("dump, line lost")
        << 100000 << int(Kind::DumpFirstByte) << int(Ending::LineLost) << false
        << QByteArray("100000,1.250000,dump first byte,,,,line lost\n");
}

void TestExchangeLog::rows()
{
    QFETCH(int, round);
    QFETCH(int, kind);
    QFETCH(int, ending);
    QFETCH(bool, timed);
    QFETCH(QByteArray, row);

    const bool addressed = Kind(kind) == Kind::ReadStatus || Kind(kind) == Kind::WriteStatus;
    ExchangeRecord made =
        record(Kind(kind), addressed ? std::optional(CommandSet::Device::Card16) : std::nullopt,
               addressed ? std::optional(4321) : std::nullopt,
               timed ? std::optional(20812) : std::nullopt, Ending(ending), 1250000);
    // Set for every row, though only an ending by status may show it; the identify row still has
    // to end in a plain answer.
    made.status = "A";
    QCOMPARE(ExchangeLog::row(round, made), row);
}

void TestExchangeLog::field_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("plain") << "read status" << QByteArray("read status");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("a comma") << "a, b" << QByteArray("\"a, b\"");
    // A quote inside the text is doubled and the whole put in quotes, so say "5" becomes "say
    // ""5""".
    QTest::newRow("a quote") << "say \"5\"" << QByteArray("\"say \"\"5\"\"\"");
    QTest::newRow("a line feed") << "two\nlines" << QByteArray("\"two\nlines\"");
    // A carriage return calls for quotes just as a line feed does, since a reader of the file may
    // take either as the end of a row.
    QTest::newRow("a carriage return") << "cr\r" << QByteArray("\"cr\r\"");
}

void TestExchangeLog::field()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(ExchangeLog::field(text), field);
}

void TestExchangeLog::fileHoldsHeaderAndRows()
{
    const QString file = path(QStringLiteral("run.csv"));
    ExchangeLog log(file, noPorts_);
    QVERIFY2(log.open(), qPrintable(log.error()));
    // The header is there before the first round ends.
    QCOMPARE(FileContent::read(file), ExchangeLog::kHeader);
    const ExchangeRecord first =
        record(Kind::Identify, std::nullopt, std::nullopt, 20000, Ending::Answer, 0);
    const ExchangeRecord second =
        record(Kind::ReadData, CommandSet::Device::Card8, 7, 2100, Ending::Answer, 30000);
    log.add(1, first);
    log.add(1, second);
    // Nothing written until the round's flush.
    QCOMPARE(FileContent::read(file), ExchangeLog::kHeader);
    QVERIFY2(log.flush(), qPrintable(log.error()));
    // The flush appends both rows in the order they were added, behind the header that was already
    // there.
    QCOMPARE(FileContent::read(file),
             ExchangeLog::kHeader + ExchangeLog::row(1, first) + ExchangeLog::row(1, second));
    // This row is never flushed by the test, so its presence at the end shows that close writes
    // what is still held.
    log.add(2, first);
    QVERIFY2(log.close(), qPrintable(log.error()));
    const QByteArray content = FileContent::read(file);
    // The header and three rows.
    QCOMPARE(content.count('\n'), 4);
    QCOMPARE(wholeRowsProblem(content), QString());
    QVERIFY(content.endsWith(ExchangeLog::row(2, first)));
}

void TestExchangeLog::replacesAnOldFileKeepingItsMode()
{
    const QString file = path(QStringLiteral("old.csv"));
    QVERIFY(FileContent::write(file, "an older run\n"));
    // A mode unlike the 0600 of a temporary file or the 0644 of a new file under the usual umask,
    // so a replacement that did not take over the old mode would show.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ExchangeLog log(file, noPorts_);
    QVERIFY2(log.open(), qPrintable(log.error()));
    QVERIFY(log.close());
    QCOMPARE(FileContent::read(file), ExchangeLog::kHeader);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0640));
    // Nothing else is left in the folder: the file beside the target took its name.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("old.csv")});
}

void TestExchangeLog::refusals_data()
{
    // {dir} and {port} stand for paths known only when the test runs, and are filled in there.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a FIFO") << "fifo"
                            << "it is a FIFO, not a regular file";
    QTest::newRow("a link to a FIFO") << "link-to-fifo"
                                      << "it is a link to {dir}/fifo, a FIFO";
    QTest::newRow("a socket") << "socket"
                              << "it is a socket, not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a regular file";
    QTest::newRow("a link to a folder") << "link-to-folder"
                                        << "it is a link to {dir}/folder, a folder";
    QTest::newRow("the port") << "{port}"
                              << "it is the device behind Comm Port 1";
    QTest::newRow("a link to the port") << "link-to-port"
                                        << "the device behind Comm Port 1";
    QTest::newRow("a folder that is not there") << "missing/run.csv"
                                                << "No such file or directory";
}

void TestExchangeLog::refusals()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);

    // A pseudo-terminal plays the reader's line: its slave side is a real terminal device with a
    // path, and no hardware is needed.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString port = QString::fromLocal8Bit(name);
    // The first path given is Comm Port 1, the name the messages use; the second leads to no
    // device.
    const QList<RegularFileCheck::Port> ports =
        RegularFileCheck::commPorts(port, QStringLiteral("/dev/null-not-a-port"));

    // Every row makes all the entries, not only its own target, so the listing at the end is the
    // same for all of them.
    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(path(QStringLiteral("fifo")), path(QStringLiteral("link-to-fifo"))));
    QVERIFY(QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("link-to-folder"))));
    QVERIFY(QFile::link(port, path(QStringLiteral("link-to-port"))));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path(QStringLiteral("socket")));
    // The path has to fit the fixed array with a byte to spare, which stays zero from the
    // initialisation and ends the string.
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    // Binding is what creates the socket's node in the folder, and the node stays after the
    // descriptor is closed.
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(listener);

    const QString file = target == QStringLiteral("{port}") ? port : path(target);
    struct stat before = {};
    // lstat looks at a link itself and not at what it leads to, so a link replaced by a file would
    // be noticed.
    const bool existed = ::lstat(QFile::encodeName(file).constData(), &before) == 0;
    ExchangeLog log(file, ports);
    const bool opened = log.open();
    // The pseudo-terminal's node goes with it.
    const auto closePort = qScopeGuard([master, slave] {
        ::close(master);
        ::close(slave);
    });
    // Checked only now because a failed check returns from the test at once, and the guard that
    // closes the pseudo-terminal has to be in place by then.
    QVERIFY2(!opened, "the log opened");
    QString expected = reason;
    // The message names the resolved target of a link, and the temporary folder may itself be
    // reached through a link, so the expected path is resolved too.
    expected.replace(QStringLiteral("{dir}"), QFileInfo(dir_->path()).canonicalFilePath());
    QVERIFY2(log.error().contains(expected), qPrintable(log.error()));
    QVERIFY(!log.error().isEmpty());
    // Nothing was put in the target's place, and nothing is written later.
    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after) == 0, existed);
    if (existed) {
        // A file renamed over the target would bring another inode number, even with the same name
        // and mode.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }
    log.add(1, record(Kind::Identify, std::nullopt, std::nullopt, 1, Ending::Answer, 0));
    // A log that never opened accepts rows without harm, but its flush has to report failure.
    QVERIFY(!log.flush());
    // Without QDir::System the FIFO and the socket would be left out of the listing.
    QStringList left =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    // These are the six entries made above and no more: a refused log leaves no temporary file
    // beside its target and does not create the folder called missing.
    QCOMPARE(left.join(QLatin1Char(' ')),
             QStringLiteral("fifo folder link-to-fifo link-to-folder link-to-port socket"));
}

// "-": the rows on the standard output, the header first, in a child whose standard output is
// a pipe the test reads.
void TestExchangeLog::standardOutput()
{
    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe(pipe), 0);
    // Made before the fork, so the child writes and the parent expects the very same values.
    const ExchangeRecord made =
        record(Kind::ReadStatus, CommandSet::Device::IntEprom, 3, 1500, Ending::Answer, 2000);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        // Opened after the pipe has taken the place of the standard output, so that the log checks
        // and writes to the pipe.
        ExchangeLog log(ExchangeLog::kStandardOutput, noPorts_);
        bool written = log.open();
        log.add(1, made);
        log.add(2, made);
        // A failed check in the child would not reach the parent's test, so success is carried by
        // the exit code: 0 only if both open and close succeeded.
        written = written && log.close();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    QByteArray content;
    char buffer[4096];
    // The read returns 0 once every write end is closed, which is why the parent closes its own
    // first. Reading to the end before waiting also keeps the child from blocking on a full pipe.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        content.append(buffer, count);
    ::close(pipe[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(content, ExchangeLog::kHeader + ExchangeLog::row(1, made) + ExchangeLog::row(2, made));
}

// The standard output may be a terminal, but not the line to a reader.
void TestExchangeLog::standardOutputThatIsThePort()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // This time the terminal is the second path, so the message has to say Comm Port 2.
    const QList<RegularFileCheck::Port> ports = RegularFileCheck::commPorts(
        QStringLiteral("/dev/null-not-a-port"), QString::fromLocal8Bit(name));
    // Qt Test may print to the standard output as well, so the real one is kept and put back
    // before the results are checked.
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(slave, STDOUT_FILENO) >= 0);
    ExchangeLog log(ExchangeLog::kStandardOutput, ports);
    const bool opened = log.open();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(slave);
    // Nothing reached the line.
    const int flags = ::fcntl(master, F_GETFL);
    // With nothing to read, a blocking read could wait without end.
    QVERIFY(::fcntl(master, F_SETFL, flags | O_NONBLOCK) == 0);
    char byte = 0;
    const ssize_t came = ::read(master, &byte, 1);
    ::close(master);
    QVERIFY(!opened);
    QCOMPARE(log.error(), QStringLiteral("the standard output is the device behind Comm Port 2"));
    // A single byte written by the log would have made this 1.
    QCOMPARE(came, ssize_t(-1));
}

// A writer killed at any moment leaves the header and whole rows: the child writes a round of
// rows after another until the test kills it.
void TestExchangeLog::killedWriterLeavesWholeRows()
{
    const QString file = path(QStringLiteral("killed.csv"));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ExchangeLog log(file, noPorts_);
        if (!log.open())
            ::_exit(1);
        // The loop has no end of its own: the child leaves by the kill, or with code 1 when the
        // log fails.
        for (int round = 1;; ++round) {
            // The values grow with round and exchange, so the rows differ in length: round 3,
            // exchange 5 gives a reply after 1005 microseconds and a start at 3005.
            for (int exchange = 0; exchange < 64; ++exchange)
                log.add(round, record(Kind::ReadData, CommandSet::Device::Card16, exchange,
                                      1000 + exchange, Ending::Answer, round * 1000 + exchange));
            if (!log.flush())
                ::_exit(1);
        }
    }
    // Well into the rows, then killed in the middle of whatever it does.
    const auto size = [&file] {
        // A new QFileInfo each time, because one object keeps the size it has read.
        return QFileInfo(file).size();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(size() > 2 * 1024 * 1024, "the child writing 2 MB of rows",
                              kChildDeadlineMs);
    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Ended by the signal and not by its own exit, so the child was still writing when it was
    // killed.
    QVERIFY(WIFSIGNALED(status));
    const QByteArray content = FileContent::read(file);
    QCOMPARE(wholeRowsProblem(content), QString());
}

// A disk that fills up in the middle of a round's rows: the flush fails, and the log ends at
// its last whole row.
void TestExchangeLog::fullDiskLeavesWholeRows()
{
    const QString folder = path(QStringLiteral("disk"));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("disk")));
    // Declared before the log and so destroyed after it: the log lets go of its file before the
    // disk goes.
    SmallDisk disk(folder, 1024 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    // With only 16 KiB left the disk is full after a few rounds, yet has room for the header and
    // some rows.
    QVERIFY(disk.leaveRoom(16 * 1024));
    const QString file = folder + QStringLiteral("/full.csv");
    ExchangeLog log(file, noPorts_);
    QVERIFY2(log.open(), qPrintable(log.error()));
    bool flushed = true;
    int round = 1;
    // The limit ends the loop if the disk never fills, and the check after it then fails.
    for (; flushed && round < 10000; ++round) {
        // Rows of a length that does not divide a page, so that a page ends inside one.
        for (int exchange = 0; exchange < 50; ++exchange)
            log.add(round, record(Kind::WriteStatus, CommandSet::Device::Card8, exchange, 12345,
                                  Ending::Answer, round * 1000));
        flushed = log.flush();
    }
    QVERIFY2(!flushed, "the disk never filled");
    QCOMPARE(log.error(), QStringLiteral("No space left on device"));
    const QByteArray content = FileContent::read(file);
    QCOMPARE(wholeRowsProblem(content), QString());
    // The header alone would pass the check for whole rows, so this asks that rows written before
    // the disk filled are still there.
    QVERIFY(content.size() > ExchangeLog::kHeader.size());
    // The failure is not forgotten: close still reports it, although the file was left with whole
    // rows.
    QVERIFY(!log.close());
}

QTEST_GUILESS_MAIN(TestExchangeLog)
#include "tst_exchangelog.moc"
