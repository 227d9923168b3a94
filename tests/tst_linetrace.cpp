// The line trace: what it writes for known exchanges against the emulator, run through the same
// operations and link the window uses, and the --trace options of the program.

#include "commandline.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "linerecorder.h"
#include "linetext.h"
#include "metatypes.h"
#include "operationobserver.h"
#include "operationrequest.h"
#include "operatortexts.h"
#include "programrun.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "readersim.h"
#include "responders.h"
#include "runsetup.h"
#include "tracewriter.h"
#include "windowharness.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

namespace {

// run() puts this path behind Comm Port 2, so an operation on that port fails when the line is
// opened; openFailure() depends on it.
const QString kMissing = ProgramRun::kMissingDevice;
// Stands for the emulator's device path in the expected lines.
const QString kSimPath = QStringLiteral("{sim}");
// Has to keep two digits for every address that is read, because the expected commands are built
// as x00 followed by the number: 12 gives x0012, and the tenth address, 21, gives x0021. The dump
// check in operations() also counts on it, as its first row has room for just eight bytes from
// here on.
constexpr int kReadStart = 12;
const QString kWriteStart = QStringLiteral("5");
const QString kWriteData = QStringLiteral("AB");
// One character for each address that a read covers, from kReadStart up. It can't be shorter than
// CommandSet::kReadCount, since operations_data() takes each character with at(), and it can't be
// longer, since programTraces() expects the program to print exactly this text.
const std::string kReadContent = "abcdefghij";
// Bounds the waits from both sides: a reply that timed out has to come at least 250 - 10 = 240 ms
// after its command, and one that ended otherwise has to come in under 250 ms.
constexpr qint64 kTimeoutMs = 250;
// A timer may be a millisecond or so early by the trace's clock, which started a little later.
constexpr qint64 kEarlyMs = 10;

// The first line of an operation. Only the operation's name is captured; the time stamp has to
// have the right form, but its value is not checked.
const QRegularExpression
    kStartLine(QStringLiteral(R"(^--- (\w+) \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"));
// An event line such as "   12 ms  close" gives 12 and "close". The number may be padded on the
// left, and exactly two spaces are taken as the gap, so further spaces would count as part of the
// text and fail a comparison.
const QRegularExpression kEventLine(QStringLiteral(R"(^ *(\d+) ms  (.*)$)"));

struct Event
{
    // Compared only with times of the same operation, since parse() begins anew at each start
    // line.
    qint64 ms;
    QString text;
};

// A parsed trace: the operations started, and every event line in order.
struct Parsed
{
    QStringList operations;
    QList<Event> events;
    // Leaves out the times, which differ from run to run, so that the texts can be compared
    // exactly.
    QStringList bodies() const
    {
        QStringList texts;
        for (const Event &event : events)
            texts << event.text;
        return texts;
    }
};

// wellFormed turns false on any line that is neither a start nor an event line, and on times
// that run backwards within an operation.
Parsed parse(const QByteArray &trace, bool *wellFormed)
{
    Parsed parsed;
    *wellFormed = true;
    // The time of the previous event in the current operation, or 0 when there was none yet.
    qint64 last = 0;
    // The line feed at the end of the trace would give an empty last part, which matches neither
    // pattern; skipping empty parts avoids that. An empty trace therefore counts as well formed,
    // so the tests check the operations or events as well.
    const QStringList lines = QString::fromUtf8(trace).split(QChar(u'\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QRegularExpressionMatch start = kStartLine.match(line);
        if (start.hasMatch()) {
            parsed.operations << start.captured(1);
            // Times count from the start of each operation, so a second operation may begin lower
            // than the first one ended.
            last = 0;
            continue;
        }
        const QRegularExpressionMatch event = kEventLine.match(line);
        // A bad line is reported and left out, and parsing goes on, so that one run of the test
        // names all the bad lines.
        if (!event.hasMatch()) {
            qWarning("not a trace line: %s", qPrintable(line));
            *wellFormed = false;
            continue;
        }
        const qint64 ms = event.captured(1).toLongLong();
        // Equal times are in order, as several events can fall within one millisecond. An event
        // that runs backwards is still added below, so the list stays complete for the comparison.
        if (ms < last) {
            qWarning("time runs backwards: %s", qPrintable(line));
            *wellFormed = false;
        }
        last = ms;
        parsed.events.append({ms, event.captured(2)});
    }
    return parsed;
}

// The rows of a test are made before init() has started the emulator for them, so its path is not
// known yet and they carry kSimPath instead. The list is taken by value: the caller's rows stay as
// they are.
QStringList withPath(QStringList lines, const QString &path)
{
    for (QString &line : lines)
        line.replace(kSimPath, path);
    return lines;
}

QString opened(int commPort = 1)
{
    return QStringLiteral("open Comm Port %1 (%2)").arg(commPort).arg(kSimPath);
}

// For example "<05>" and "character limit" give "<-  <05>  [character limit]". With no bytes both
// gaps remain, which makes four spaces before the bracket. Both values go in with one arg() call,
// so a percent sign and digit among the bytes would not be taken for a place to fill.
QString reply(const QString &bytes, const char *end)
{
    return QStringLiteral("<-  %1  [%2]").arg(bytes, QLatin1String(end));
}

using Operation = OperationObserver::Operation;

// Where a trace goes that cannot be written once the run is under way.
enum class Unwritable {
    RefusingFile, // a file on /proc whose writes fail
    FullDisk,     // a file system with no room left
    StderrPipe,   // --trace into a pipe whose reader has gone
};

// A file in /proc that opens for writing and refuses what is written: it takes only a digit.
const QString kRefusingFile = QStringLiteral("/proc/self/clear_refs");

// A small file system of the test's own, filled to the last byte.
class FullDisk
{
public:
    // Mounting needs root, and without it mounted() stays false and the caller has to skip its
    // test.
    explicit FullDisk(const QString &folder) : folder_(QFile::encodeName(folder))
    {
        // One page of room, taken by the filler.
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=4k") == 0;
        if (!mounted_)
            return;
        const int filler = ::open((folder_ + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
        // With pages of 4096 bytes, eight writes of 512 fill the disk and the ninth fails, which
        // ends the loop. A new file can still be created after that; only writing data to it
        // fails, which is the case wanted here.
        const QByteArray chunk(512, 'x');
        while (filler >= 0 &&
               ::write(filler, chunk.constData(), static_cast<std::size_t>(chunk.size())) > 0) {
        }
        ::close(filler);
    }
    // Has to run before the folder itself is removed, so a FullDisk is declared after the
    // QTemporaryDir it is mounted on. The filler goes with the file system and needs no deleting.
    ~FullDisk()
    {
        if (mounted_)
            ::umount(folder_.constData());
    }
    // A copy would unmount the same folder a second time.
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return mounted_; }

private:
    // Kept in the file system's encoding because the destructor needs the name again for umount().
    QByteArray folder_;
    bool mounted_ = false;
};

// In the child, between fork and exec: system calls only.
void breakStderr()
{
    int ends[2];
    // With the read end closed, the pipe has no reader left, so writing to stderr gives EPIPE, or
    // SIGPIPE where the program does not ignore that signal. The write end stays open as stderr
    // after its first descriptor is closed. If no pipe can be made, stderr is left as it was.
    if (::pipe(ends) == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
}

// Makes a FIFO and opens it for reading without waiting for a writer: the descriptor, or -1 when
// either fails.
int fifoWithReader(const QString &fifo)
{
    const QByteArray name = QFile::encodeName(fifo);
    // Fails as well when the name already exists, so each call needs a fresh name.
    if (::mkfifo(name.constData(), S_IRUSR | S_IWUSR) != 0)
        return -1;
    // O_NONBLOCK lets the open return before there is a writer, and makes later reads return at
    // once when the FIFO is empty. O_CLOEXEC keeps the descriptor out of the program under test:
    // if it inherited this end, the FIFO would still have a reader after the test closed its own,
    // and fifoReaderLeaves() would never see a broken pipe.
    return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The operator's side of the operations with no window: every message and every result is
// recorded, and the data of a write stands as it was asked for.
class RecordingObserver : public OperationObserver
{
public:
    struct Message
    {
        QString text;
        QString detail;
    };

    explicit RecordingObserver(QString data = QString()) : data_(std::move(data)) {}

    void identificationShown(const QByteArray &shown) override { identification = shown; }
    void readCleared() override { read.clear(); }
    // Adds to what came before, so the bytes of a read may arrive in pieces; readCleared() is what
    // begins a new result.
    void bytesRead(const QByteArray &bytes) override { read += bytes; }
    void dumpCleared() override { rows.clear(); }
    // Replaces the rows as a whole, unlike bytesRead(), so only the last state of a dump can be
    // checked.
    void rowsShown(const QList<QByteArray> &shown) override { rows = shown; }
    // The kind of message is dropped; the tests look only at the text and the detail.
    void message(MessageKind, const QString &text, const QString &detail) override
    {
        messages.append({text, detail});
    }
    // The same answer however often it is asked, like an operator who leaves the field alone
    // during the write. init() passes kWriteData, which is also what requestFor() puts in the
    // request, so the two agree.
    QString dataAsItStands() const override { return data_; }

    // In the order they were given. An operation that went well leaves this empty, which the tests
    // use as their sign of success.
    QList<Message> messages;
    QByteArray identification;
    QByteArray read;
    QList<QByteArray> rows;

private:
    QString data_;
};

// The operation on Comm Port 1 and the 8-bit card, at the address each one is tested with.
OperationRequest requestFor(Operation operation, CommPort port = CommPort::One)
{
    OperationRequest request;
    request.port = port;
    request.device = CommandSet::Device::Card8;
    // Addresses travel as text, the way an operator types them, without leading zeros. Identify
    // and Dump need no address and leave it at its default.
    if (operation == Operation::Read)
        request.address = QString::number(kReadStart);
    if (operation == Operation::Write) {
        request.address = kWriteStart;
        request.data = kWriteData;
    }
    return request;
}

} // namespace

// Lets the data columns of the tests hold these enums. The macro specialises a Qt template, so it
// has to stand at global scope, after the unnamed namespace has ended.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Unwritable)

class TestLineTrace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readable_data();
    void readable();
    void operations_data();
    void operations();
    void endings_data();
    void endings();
    void replyTails_data();
    void replyTails();
    void strayBytesThrownAway();
    void lineWindowTextOfStrayBytes();
    void openFailure();
    void waitStoppedByClosingTheWindow();
    void windowTracesOnlyWhileSet();
    void programTraces_data();
    void programTraces();
    void traceFileCannotBeWritten();
    void traceFileRefused_data();
    void traceFileRefused();
    void traceToFifo();
    void traceStops_data();
    void traceStops();
    void fifoReaderLeaves();
    void windowGoesOnWhenTraceStops();

private:
    // Runs one operation headless with the trace going to trace_, and parses what it wrote.
    Parsed run(const OperationRequest &request, Operation operation, bool *wellFormed);

    // A new emulator for every row of every test, so neither its memory nor its record of received
    // bytes carries over from one row to the next.
    std::unique_ptr<ReaderSim> sim_;
    // Collects the trace in memory. A TraceWriter holds on to this buffer, so it has to outlive
    // the writer; the writers are local to run() and the tests, and the buffer goes only in
    // cleanup().
    std::unique_ptr<QBuffer> trace_;
    std::unique_ptr<RecordingObserver> observer_;
};

void TestLineTrace::init()
{
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    // The whole card is blank except for the ten letters at addresses 12 to 21. The expected dump
    // in operations_data() is built from the same layout.
    std::vector<std::uint8_t> card(ReaderSim::kCard8Size, ReaderSim::kBlank);
    std::copy(kReadContent.begin(), kReadContent.end(), card.begin() + kReadStart);
    sim_->setMemory(ReaderSim::Memory::Card8, card);
    trace_ = std::make_unique<QBuffer>();
    QVERIFY(trace_->open(QIODevice::WriteOnly));
    observer_ = std::make_unique<RecordingObserver>(kWriteData);
}

void TestLineTrace::cleanup()
{
    observer_.reset();
    trace_.reset();
    sim_.reset();
}

Parsed TestLineTrace::run(const OperationRequest &request, Operation operation, bool *wellFormed)
{
    // The order of these locals matters: they are destroyed in reverse, so the operations go
    // before the link they use, and the link before the writer it points to.
    TraceWriter writer(*trace_);
    ReaderLink link;
    link.setDevice(CommPort::One, QString::fromStdString(sim_->devicePath()));
    // Set for every run, though only openFailure() asks for this port; the other tests use Comm
    // Port 1.
    link.setDevice(CommPort::Two, kMissing);
    link.setTrace(&writer);
    ReaderOperations operations(link, *observer_);
    operations.run(operation, request);
    // Parsed while the writer still exists, so the trace has to be in the buffer by the end of the
    // operation and not only once the writer is destroyed.
    return parse(trace_->data(), wellFormed);
}

void TestLineTrace::readable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("printable as they are") << QByteArray("AB z~!") << "AB z~!";
    QTest::newRow("carriage return") << QByteArray("V\r") << "V<CR>";
    QTest::newRow("line feed") << QByteArray("\n") << "<LF>";
    QTest::newRow("status codes") << QByteArray("\x05\x02\x01\x06") << "<05><02><01><06>";
    // Built from a count and a character, because a string literal would end at the NUL and give
    // an empty array.
    QTest::newRow("NUL") << QByteArray(1, '\0') << "<00>";
    // The opening bracket is escaped so that the text "<05>" sent by a reader can't be mistaken
    // for the single byte 5. The closing bracket needs no escape, as it means nothing without an
    // opening one.
    QTest::newRow("escape character itself") << QByteArray("<05>") << "<3C>05>";
    // Each byte is shown on its own and never decoded as UTF-8. 7F lies below the high bytes but
    // is not printable, so it is escaped too.
    QTest::newRow("high bytes") << QByteArray("\xe9\xff\x7f\x80") << "<E9><FF><7F><80>";
    QTest::newRow("nothing") << QByteArray() << "";
}

void TestLineTrace::readable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(TraceWriter::readable(bytes), shown);
}

void TestLineTrace::operations_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("events");

    const char *limit = "character limit";
    QStringList read{opened()};
    // Each address is a command of its own with two replies of one byte, first the status and then
    // the content. Address 12 gives "->  x0012<CR>", then <05>, then a. Both replies end because
    // they have all the characters they wait for, hence the character limit.
    for (int i = 0; i < CommandSet::kReadCount; ++i) {
        read << QStringLiteral("->  x00%1<CR>").arg(kReadStart + i) << reply(u"<05>"_s, limit)
             << reply(QString(QLatin1Char(kReadContent.at(static_cast<std::size_t>(i)))), limit);
    }
    read << u"close"_s;
    QTest::newRow("read of address 12") << Operation::Read << read;

    // A write sends one command for each character and counts the address up: A goes to 0005 and B
    // to 0006, each answered by its own status.
    QTest::newRow("write of AB at 5") << Operation::Write
                                      << QStringList{opened(),
                                                     u"->  y0005A<CR>"_s,
                                                     reply(u"<05>"_s, limit),
                                                     u"->  y0006B<CR>"_s,
                                                     reply(u"<05>"_s, limit),
                                                     u"close"_s};

    // The blank card with the letters in place: 12 blanks, 10 letters and 256 - 12 - 10 = 234 more
    // blanks.
    QString dumped =
        QStringLiteral("<FF>").repeated(kReadStart) + QString::fromStdString(kReadContent) +
        QStringLiteral("<FF>").repeated(static_cast<int>(ReaderSim::kDumpLength) - kReadStart -
                                        static_cast<int>(kReadContent.size()));
    // A dump that fills its 256 bytes may have more behind it: the line is watched until quiet.
    QTest::newRow("dump of the 8-bit card")
        << Operation::Dump
        << QStringList{opened(), u"->  -<CR>"_s, reply(dumped, limit),
                       reply(u""_s, "then nothing more came"), u"close"_s};

    QTest::newRow("identification")
        << Operation::Identify
        << QStringList{opened(), u"->  V<CR>"_s, reply(u"ZEM SIM READER 1.0<CR>"_s, "CR"),
                       u"close"_s};
}

void TestLineTrace::operations()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, events);

    bool wellFormed = false;
    const Parsed parsed = run(requestFor(operation), operation, &wellFormed);

    QVERIFY(wellFormed);
    // value(0) and not at(0), since the description can be evaluated even when the check passes,
    // and the list is empty then.
    QVERIFY2(observer_->messages.isEmpty(), qPrintable(observer_->messages.value(0).text));
    // Indexed by the number of the operation, so the names have to stand in the order of the
    // enumerators of Operation.
    const char *names[] = {"identify", "write", "read", "dump"};
    QCOMPARE(parsed.operations, QStringList{QLatin1String(names[static_cast<int>(operation)])});
    QCOMPARE(parsed.bodies(), withPath(events, QString::fromStdString(sim_->devicePath())));
    // And the operator was shown what the traced replies brought.
    switch (operation) {
    case Operation::Identify:
        // The carriage return that ended the reply is in the trace but not in what the operator is
        // shown.
        QCOMPARE(observer_->identification, QByteArray("ZEM SIM READER 1.0"));
        break;
    case Operation::Write:
        QCOMPARE(sim_->memory(ReaderSim::Memory::Card8)
                     .at(static_cast<std::size_t>(kWriteStart.toInt())),
                 std::uint8_t('A'));
        QCOMPARE(sim_->memory(ReaderSim::Memory::Card8)
                     .at(static_cast<std::size_t>(kWriteStart.toInt()) + 1),
                 std::uint8_t('B'));
        break;
    case Operation::Read:
        QCOMPARE(observer_->read, QByteArray::fromStdString(kReadContent));
        break;
    case Operation::Dump:
        QCOMPARE(observer_->rows.size(), CommandSet::kDumpShown / CommandSet::kDumpRowLength);
        // From position 12 the first row has eight bytes left, a to h; the last two letters fall
        // into the second row.
        QCOMPARE(observer_->rows.at(0).mid(kReadStart),
                 QByteArray::fromStdString(kReadContent).left(8));
        break;
    }
}

void TestLineTrace::endings_data()
{
    QTest::addColumn<SimReply>("answer");
    QTest::addColumn<QString>("replyLine");
    // What came after the reply and was set aside, as lines of their own.
    QTest::addColumn<QStringList>("setAside");
    QTest::addColumn<bool>("timedOut");

    QTest::newRow("carriage return")
        << SimReply::bytes("ABC\r") << reply(u"ABC<CR>"_s, "CR") << QStringList() << false;
    // The answer is 25 letters long. An identification takes 20 of them, A to T, and the 5 that
    // remain get a line of their own.
    QTest::newRow("character limit")
        << SimReply::bytes("ABCDEFGHIJKLMNOPQRSTUVWXY")
        << reply(u"ABCDEFGHIJKLMNOPQRST"_s, "character limit")
        << QStringList{reply(u"UVWXY"_s, "then 5 more bytes came, set aside")} << false;
    // What came before the time-out is kept and written, not dropped.
    QTest::newRow("time-out after two")
        << SimReply::bytes("AB") << reply(u"AB"_s, "time-out") << QStringList() << true;
    QTest::newRow("time-out, nothing")
        << SimReply::silence() << reply(u""_s, "time-out") << QStringList() << true;
    // The line goes after 50 ms, well inside the time-out, so the wait has to end because of the
    // loss and not because the time ran out.
    QTest::newRow("line lost") << SimReply::bytes("AB").thenHangUp(milliseconds(50))
                               << reply(u"AB"_s, "error: line lost") << QStringList() << false;
}

void TestLineTrace::endings()
{
    QFETCH(SimReply, answer);
    QFETCH(QString, replyLine);
    QFETCH(QStringList, setAside);
    QFETCH(bool, timedOut);

    // Answers every command alike, whatever is in the card's memory.
    sim_->setResponder(always(answer));
    bool wellFormed = false;
    const Parsed parsed = run(requestFor(Operation::Identify), Operation::Identify, &wellFormed);

    QVERIFY(wellFormed);
    QCOMPARE(parsed.bodies(), withPath(QStringList{opened(), u"->  V<CR>"_s, replyLine} + setAside +
                                           QStringList{u"close"_s},
                                       QString::fromStdString(sim_->devicePath())));
    // The reply line is written when the wait ends: after the time-out at the earliest.
    const qint64 sentAt = parsed.events.at(1).ms;
    // Event 0 is the open, 1 the command and 2 the reply, so this difference is how long the wait
    // for the reply lasted.
    const qint64 endedAt = parsed.events.at(2).ms;
    if (timedOut)
        QVERIFY2(endedAt - sentAt >= kTimeoutMs - kEarlyMs, qPrintable(QString::number(endedAt)));
    else
        QVERIFY2(endedAt - sentAt < kTimeoutMs, qPrintable(QString::number(endedAt)));
}

void TestLineTrace::replyTails_data()
{
    QTest::addColumn<SimReply>("answer");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QByteArray>("shown");
    // How long after the dump's reply the rest was set aside: the time-out after the last byte.
    QTest::addColumn<int>("quietAfterMs");

    const std::string full(ReaderSim::kDumpLength, 'A');
    // The carriage return ends a reply wherever it stands, so a dump can't tell one in the card's
    // memory from the end. The four bytes behind it must not be left for the next command to take
    // as its answer.
    QTest::newRow("a carriage return in the memory ends the dump early")
        << SimReply::bytes("AB\rCDEF")
        << QStringList{reply(u"AB<CR>"_s, "CR"),
                       reply(u"CDEF"_s, "then 4 more bytes came, set aside")}
        << QByteArray("AB") << 0;
    // The reply is full after 256 bytes and ends there, without a carriage return. The three bytes
    // that follow, the carriage return among them, are set aside.
    QTest::newRow("more than a dump takes")
        << SimReply::bytes(full + "BC\r")
        << QStringList{reply(QString::fromStdString(full), "character limit"),
                       reply(u"BC<CR>"_s, "then 3 more bytes came, set aside")}
        << QByteArray(CommandSet::kDumpShown, 'A') << 0;
    // The pieces come 150 and 300 ms after the reply, so the second lies beyond 250 ms from the
    // reply but within 250 ms of the first. Both land in one line only if each arrival starts the
    // wait anew; that line comes at least 300 + 250 - 10 = 540 ms after the reply.
    QTest::newRow("the rest in pieces, each within the time-out")
        << SimReply::bytes("AB\r").then("CD", milliseconds(150)).then("EF", milliseconds(150))
        << QStringList{reply(u"AB<CR>"_s, "CR"),
                       reply(u"CDEF"_s, "then 4 more bytes came, set aside")}
        << QByteArray("AB") << 300;
}

void TestLineTrace::replyTails()
{
    QFETCH(SimReply, answer);
    QFETCH(QStringList, replies);
    QFETCH(QByteArray, shown);
    QFETCH(int, quietAfterMs);

    sim_->setResponder(always(answer));
    bool wellFormed = false;
    const Parsed parsed = run(requestFor(Operation::Dump), Operation::Dump, &wellFormed);

    QVERIFY(wellFormed);
    QCOMPARE(parsed.bodies(),
             withPath(QStringList{opened(), u"->  -<CR>"_s} + replies + QStringList{u"close"_s},
                      QString::fromStdString(sim_->devicePath())));
    // The operator sees the dump as it ended; what came after it is no part of it.
    QCOMPARE(observer_->rows.join(), shown);
    // Event 2 is the reply and event 3 the line for the rest, which is written only when the line
    // has been quiet for the whole time-out.
    const qint64 repliedAt = parsed.events.at(2).ms;
    const qint64 setAsideAt = parsed.events.at(3).ms;
    QVERIFY2(
        setAsideAt - repliedAt >= quietAfterMs + kTimeoutMs - kEarlyMs,
        qPrintable(QStringLiteral("set aside %1 ms after the reply").arg(setAsideAt - repliedAt)));
}

void TestLineTrace::strayBytesThrownAway()
{
    // Two bytes after the first address's answer answer no command: the window's read goes on
    // as ever, and the trace shows what the emptying before the next command threw away.
    const std::string first = "x" + CommandSet::formatAddress(kReadStart).toStdString() + "\r";
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the A would become part of the number. The bytes are the status 05, the content A,
    // and the two surplus bytes X and Y.
    sim_->setResponder(onCommand(first, SimReply::bytes("\x05"
                                                        "AXY")));
    bool wellFormed = false;
    const Parsed parsed = run(requestFor(Operation::Read), Operation::Read, &wellFormed);

    QVERIFY(wellFormed);
    QVERIFY2(observer_->messages.isEmpty(), qPrintable(observer_->messages.value(0).text));
    QCOMPARE(observer_->read.size(), CommandSet::kReadCount);
    // The capital A comes from the responder, not from the card, which has a small a at this
    // address.
    QCOMPARE(observer_->read.at(0), 'A');
    const QStringList bodies = parsed.bodies();
    // indexOf() gives -1 when the line is missing, and index 0 is the open, so a found line is
    // always above 0.
    const qsizetype thrown =
        bodies.indexOf(QStringLiteral("<-  XY  [2 bytes that answered no command, thrown away]"));
    QVERIFY2(thrown > 0, qPrintable(bodies.join(QChar(u'\n'))));
    // The emptying belongs directly before the next command, here the one for address 13. value()
    // gives an empty text if nothing follows, so the comparison fails instead of the access.
    QCOMPARE(bodies.value(thrown + 1), QStringLiteral("->  x0013<CR>"));
}

void TestLineTrace::lineWindowTextOfStrayBytes()
{
    // The line window keeps and shows the same events, as the trace writes them.
    LineRecorder recorder;
    // Split for the same reason as in strayBytesThrownAway(): D is a hex digit and would be read
    // as part of the escape.
    recorder.thrownAway(QByteArray("\x05"
                                   "D"));
    recorder.stillSending();
    QCOMPARE(recorder.size(), 2);
    QCOMPARE(LineText::body(recorder.at(0)),
             QStringLiteral("<-  <05>D  [2 bytes that answered no command, thrown away]"));
    QCOMPARE(LineText::body(recorder.at(1)), QStringLiteral("the reader did not stop sending"));
}

void TestLineTrace::openFailure()
{
    bool wellFormed = false;
    const Parsed parsed =
        run(requestFor(Operation::Identify, CommPort::Two), Operation::Identify, &wellFormed);

    QVERIFY(wellFormed);
    // The start line is written even though the open fails, so the trace shows which operation was
    // tried.
    QCOMPARE(parsed.operations, QStringList{u"identify"_s});
    // Nothing is sent and nothing closed after a failed open.
    QCOMPARE(parsed.events.size(), 1);
    const QString line = parsed.events.at(0).text;
    QVERIFY2(line.startsWith(QStringLiteral("open Comm Port 2 (%1) failed: ").arg(kMissing)),
             qPrintable(line));
    // The operations tell the operator, with the reason the link gave.
    QCOMPARE(observer_->messages.size(), 1);
    QCOMPARE(observer_->messages.at(0).text, OperatorTexts::kUnableToOpen);
    const QString detail = observer_->messages.at(0).detail;
    QVERIFY(!detail.isEmpty());
    // The reason in the trace is the one the operator is told, followed by the device.
    const QString reason = line.section(QStringLiteral(" failed: "), 1);
    // The detail reads as the reason, a space, and then the sentence naming the port and its
    // device. The trace line holds only the reason, because it has already named both before
    // "failed".
    QVERIFY2(!reason.isEmpty() && detail.startsWith(reason + QChar(u' ')), qPrintable(detail));
    QVERIFY2(detail.endsWith(QStringLiteral("Comm Port 2 is %1.").arg(kMissing)),
             qPrintable(detail));
}

void TestLineTrace::waitStoppedByClosingTheWindow()
{
    WindowHarness h;
    TraceWriter writer(*trace_);
    h.window.setLinkTrace(&writer);
    // With no answer at all, only the closing of the window can end the wait before its time is
    // up.
    h.sim.setResponder(always(SimReply::silence()));
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("A"));
    // Well inside the 500 ms the write waits for its status.
    QTimer::singleShot(milliseconds(20), &h.window, &QWidget::close);
    // The click returns only when the operation is over, so the timer has to be set before it; the
    // window is closed from the events handled during the wait.
    h.click("Command2");

    bool wellFormed = false;
    const Parsed parsed = parse(trace_->data(), &wellFormed);
    QVERIFY(wellFormed);
    // A stopped wait still gets its reply line, with no bytes, and the port is still closed after
    // it.
    QCOMPARE(parsed.bodies(), withPath({opened(), u"->  y0005A<CR>"_s,
                                        reply(u""_s, "error: wait stopped"), u"close"_s},
                                       QString::fromStdString(h.sim.devicePath())));
}

void TestLineTrace::windowTracesOnlyWhileSet()
{
    WindowHarness h;
    TraceWriter writer(*trace_);
    h.window.setLinkTrace(&writer);
    h.click("Command1");
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));

    bool wellFormed = false;
    Parsed parsed = parse(trace_->data(), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(parsed.operations, QStringList{u"identify"_s});
    QCOMPARE(parsed.bodies(), withPath({opened(), u"->  V<CR>"_s,
                                        reply(u"ZEM SIM READER 1.0<CR>"_s, "CR"), u"close"_s},
                                       QString::fromStdString(h.sim.devicePath())));

    // The size after the first identification. The second one has to work as before and add
    // nothing to it.
    const qint64 written = trace_->data().size();
    h.window.setLinkTrace(nullptr);
    h.click("Command1");
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
    QCOMPARE(trace_->data().size(), written);
}

void TestLineTrace::programTraces_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("--trace to stderr") << false;
    QTest::newRow("--trace-file") << true;
}

void TestLineTrace::programTraces()
{
    QFETCH(bool, toFile);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("trace.txt"));
    const QString device = QString::fromStdString(sim_->devicePath());
    QStringList arguments{u"--port1"_s, device, u"--read"_s, QString::number(kReadStart)};
    arguments << (toFile ? QStringList{u"--trace-file"_s, file} : QStringList{u"--trace"_s});

    const HeadlessProcess::Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    QCOMPARE(outcome.out, QByteArray(kReadContent.c_str()) + '\n');

    // Either stderr holds the trace or the file does. With --trace, any other output on stderr
    // would fail the parse; with --trace-file, stderr has to stay empty.
    QByteArray trace = outcome.err;
    if (toFile) {
        QVERIFY2(trace.isEmpty(), trace.constData());
        trace = FileContent::read(file);
    }
    bool wellFormed = false;
    const Parsed parsed = parse(trace, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(parsed.operations, QStringList{u"read"_s});
    const QStringList bodies = parsed.bodies();
    // The open and the close, and three lines for each address: the command, its status and the
    // content. For ten addresses that is 2 + 30 = 32.
    QCOMPARE(bodies.size(), 2 + 3 * CommandSet::kReadCount);
    QCOMPARE(bodies.first(), QStringLiteral("open Comm Port 1 (%1)").arg(device));
    QCOMPARE(bodies.at(1), QStringLiteral("->  x0012<CR>"));
    QCOMPARE(bodies.last(), QStringLiteral("close"));
}

void TestLineTrace::traceFileCannotBeWritten()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder in the middle is never made, so the file can't be created there.
    const QString file = folder.filePath(QStringLiteral("no-such-folder/trace.txt"));
    const HeadlessProcess::Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH),
                             {u"--port1"_s, QString::fromStdString(sim_->devicePath()),
                              u"--identify"_s, u"--trace-file"_s, file});
    QCOMPARE(outcome.exitCode, ExpectedExit::kFailure);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromLocal8Bit(outcome.err);
    QVERIFY2(err.contains(QStringLiteral("cannot write the trace to %1").arg(file)),
             qPrintable(err));
    // It stops before the operation: nothing went to the reader.
    QVERIFY(sim_->received().empty());
}

void TestLineTrace::traceFileRefused_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    // {sim} is the emulator's line, {link} a link to it, {fifo} a FIFO that nobody reads.
    const QStringList onPort1{u"--port1"_s, kSimPath};
    const QString port1 = QStringLiteral("it is the device behind Comm Port 1");
    QTest::newRow("the port itself") << onPort1 << kSimPath << port1;
    QTest::newRow("a link to the port") << onPort1 << "{link}" << port1;
    // The emulator is behind the second port here and the first has no device, so the check has to
    // cover the port that the run uses and name it correctly.
    QTest::newRow("the port behind Comm Port 2")
        << QStringList{u"--port1"_s, kMissing, u"--port2"_s, kSimPath, u"--port"_s, u"2"_s}
        << kSimPath << "it is the device behind Comm Port 2";
    QTest::newRow("another character device") << onPort1 << "/dev/null"
                                              << "it is a terminal or other device, not a file";
    QTest::newRow("a FIFO with no reader") << onPort1 << "{fifo}"
                                           << "it is a FIFO that no program is reading";
}

void TestLineTrace::traceFileRefused()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, file);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString device = QString::fromStdString(sim_->devicePath());
    const QString link = folder.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(device, link));
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    // The link and the FIFO are made for every row, though a row names at most one of them.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    file.replace(QStringLiteral("{link}"), link).replace(QStringLiteral("{fifo}"), fifo);
    QStringList arguments = withPath(ports, device);
    arguments << u"--identify"_s << u"--trace-file"_s << withPath({file}, device);

    // A FIFO must not hold the start until someone reads it.
    const HeadlessProcess::Outcome outcome = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH), arguments, std::chrono::seconds(10));
    QCOMPARE(outcome.exitCode, ExpectedExit::kFailure);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromLocal8Bit(outcome.err);
    // Only the beginning is compared, so the message may go on after the reason.
    QVERIFY2(err.startsWith(QStringLiteral("zem-cardtest: cannot write the trace to %1: %2")
                                .arg(withPath({file}, device).constFirst(), reason)),
             qPrintable(err));
    // Refused before anything was written: not a byte of trace went out on the line.
    QVERIFY(sim_->received().empty());
}

void TestLineTrace::traceToFifo()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    // The reader has to be there before the program starts, as a FIFO that nobody reads is
    // refused.
    const int reader = fifoWithReader(fifo);
    QVERIFY2(reader >= 0, std::strerror(errno));

    // The trace of an identification fits easily in the pipe, so the run need not wait for us.
    const HeadlessProcess::Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH),
                             {u"--port1"_s, QString::fromStdString(sim_->devicePath()),
                              u"--identify"_s, u"--trace-file"_s, fifo});
    QByteArray trace(4096, '\0');
    // What the program wrote stays in the FIFO after it has ended, because this end is still open.
    // The read and the close come before the checks, since a failed check leaves the function at
    // once.
    const ssize_t count = ::read(reader, trace.data(), static_cast<std::size_t>(trace.size()));
    ::close(reader);
    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    QVERIFY(count > 0);
    trace.truncate(count);
    bool wellFormed = false;
    const Parsed parsed = parse(trace, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(parsed.operations, QStringList{u"identify"_s});
    QCOMPARE(parsed.bodies().last(), QStringLiteral("close"));
}

void TestLineTrace::traceStops_data()
{
    QTest::addColumn<Unwritable>("target");
    QTest::addColumn<QString>("reason");

    // The reasons in these rows are the system's own texts for EINVAL, ENOSPC and EPIPE, so they
    // depend on the messages being in English.
    QTest::newRow("a file that refuses writes") << Unwritable::RefusingFile << "Invalid argument";
    QTest::newRow("a full disk") << Unwritable::FullDisk << "No space left on device";
    QTest::newRow("stderr a pipe without reader") << Unwritable::StderrPipe << "Broken pipe";
}

void TestLineTrace::traceStops()
{
    QFETCH(Unwritable, target);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList arguments{u"--port1"_s, QString::fromStdString(sim_->devicePath()), u"--read"_s,
                          QString::number(kReadStart)};
    HeadlessProcess::ChildSetup inChild;
    QString file = kRefusingFile;
    // Lives until the end of the test so that the disk stays mounted while the program runs. It is
    // declared after the folder and is therefore unmounted before the folder is removed.
    std::unique_ptr<FullDisk> disk;
    switch (target) {
    case Unwritable::RefusingFile:
        arguments << u"--trace-file"_s << file;
        break;
    case Unwritable::FullDisk:
        disk = std::make_unique<FullDisk>(folder.path());
        if (!disk->mounted())
            QSKIP("mounting a small file system needs root");
        file = folder.filePath(QStringLiteral("trace.txt"));
        arguments << u"--trace-file"_s << file;
        break;
    case Unwritable::StderrPipe:
        arguments << u"--trace"_s;
        inChild = breakStderr;
        break;
    }

    const HeadlessProcess::Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments, inChild);
    // The operation went on to its end (and was not ended by SIGPIPE), but the run failed.
    QCOMPARE(outcome.exitCode, ExpectedExit::kFailure);
    QCOMPARE(outcome.out, QByteArray(kReadContent.c_str()) + '\n');
    // A read command is six bytes, such as x0012 and the carriage return, so ten addresses make
    // 60. The count shows that no command was left out after the trace had stopped.
    QCOMPARE(sim_->received().size(), static_cast<std::size_t>(6 * CommandSet::kReadCount));
    if (target == Unwritable::StderrPipe)
        return; // the report went where the trace went
    const QString err = QString::fromLocal8Bit(outcome.err);
    // The whole of stderr is compared, so the failure has to be reported exactly once, not again
    // for each line that could not be written.
    QCOMPARE(err, QStringLiteral("zem-cardtest: the trace to %1 stopped: %2\n").arg(file, reason));
}

void TestLineTrace::fifoReaderLeaves()
{
    // Slow replies, so the run is still tracing when the reader goes.
    ReaderSim::Options options;
    options.replyDelay = milliseconds(50);
    // An emulator of its own, as the one from init() answers without this delay. Its card is never
    // filled, so the addresses read below are blank.
    ReaderSim slow(options);
    std::string error;
    QVERIFY2(slow.start(&error), error.c_str());

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    const int reader = fifoWithReader(fifo);
    QVERIFY2(reader >= 0, std::strerror(errno));

    // Started directly and not through HeadlessProcess::run(), because the test has to act while
    // the program is still running.
    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  {u"--port1"_s, QString::fromStdString(slow.devicePath()), u"--read"_s, u"0"_s,
                   u"--raw"_s, u"--trace-file"_s, fifo});
    QByteArray first;
    // The read never waits: it gives 0 until the program opens the FIFO and -1 while the FIFO is
    // empty. Both mean try again, so only a positive count adds to the text.
    const auto readSome = [reader, &first] {
        char chunk[64];
        const ssize_t count = ::read(reader, chunk, sizeof chunk);
        if (count > 0)
            first.append(chunk, count);
        return !first.isEmpty();
    };
    QTRY_VERIFY(readSome());
    QVERIFY(first.startsWith("--- read "));
    ::close(reader);
    QVERIFY(process.waitForFinished(static_cast<int>(HeadlessProcess::kLongestRun.count())));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::kFailure);
    // Ten blank bytes and no line feed after them, which is what --raw changes compared with the
    // output in programTraces(). The read went on to its end without its trace.
    QCOMPARE(process.readAllStandardOutput(), QByteArray(10, '\xff'));
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
             QStringLiteral("zem-cardtest: the trace to %1 stopped: Broken pipe\n").arg(fifo));
}

void TestLineTrace::windowGoesOnWhenTraceStops()
{
    QBuffer errors;
    QVERIFY(errors.open(QIODevice::WriteOnly));
    CommandLine commandLine;
    // The file is opened in this process, so /proc/self is the test itself here. Opening it
    // succeeds and only writing fails, which puts the failure into the first operation and not
    // into start().
    QCOMPARE(commandLine.parse({u"zem-cardtest"_s, u"--trace-file"_s, kRefusingFile}),
             CommandLine::Action::Run);
    RunSetup setup(errors);
    QVERIFY2(setup.start(commandLine), qPrintable(setup.errorText()));

    WindowHarness h;
    h.window.setLinkTrace(setup.trace());
    // The first round meets the failed write, and the second shows that the window still works
    // with a trace that has already stopped. Neither may bring up a message for the operator.
    for (int round = 0; round < 2; ++round) {
        h.click("Command1");
        QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
        QVERIFY(h.catcher.texts().isEmpty());
    }
    QVERIFY(setup.traceFailed());
    // One report for two rounds. The name in front is that of the running application, which here
    // is the test and not zem-cardtest.
    QCOMPARE(QString::fromUtf8(errors.data()),
             QStringLiteral("%1: the trace to %2 stopped: Invalid argument\n")
                 .arg(QCoreApplication::applicationName(), kRefusingFile));
}

// Makes the application object that the window tests need, and runs init() and cleanup() around
// every row.
QTEST_MAIN(TestLineTrace)
#include "tst_linetrace.moc"
