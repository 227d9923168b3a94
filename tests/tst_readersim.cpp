// The emulator as a program of its own: what a person points the test program at.

#include "expectedexit.h"
#include "filecontent.h"
#include "lineport.h"
#include "memorytext.h"
#include "readersim.h"
#include "replyjitter.h"
#include "simprogram.h"
#include "unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Reply = ReaderSim::Reply;

// Limit for one step of a child process, such as exiting or printing a line. It is an upper bound
// only, since the waits return as soon as the event has come. A child that serves when it should
// have refused its options fails a test by running past this limit.
constexpr std::chrono::milliseconds kProcessTimeout = 5s;
constexpr std::chrono::milliseconds kReplyTimeout = 3s;
// Long enough for an emulator that answers to have answered many times over.
constexpr std::chrono::milliseconds kQuiet = 300ms;

// These two are the whole answer to a write: done, or refused for want of a card. A good read
// starts with the same first byte and adds the stored byte, so reading a blank address gives 05
// FF.
constexpr char kGood = '\x05';
constexpr char kNoCard = '\x06';
// Negative where char is signed, so it has to be compared with another char. Where a test looks at
// the emulator's memory as unsigned bytes, the expected number is written 0xFF instead.
constexpr char kBlank = '\xFF';
constexpr int kDumpLength = 256;
constexpr char kDefaultId[] = "ZEM SIM READER 1.0";
// As much of a line of a damaged memory file as the message about it shows.
constexpr int kQuotedLength = 40;
// The widest line the help text may have. The help test measures every line of the output against
// it.
constexpr int kHelpColumns = 80;
// The single-byte answers to a read or dump that failed and to a write that failed. An address
// past the end of a memory gives them too: r8192 is answered 01 and w12345A is answered 02.
constexpr char kReadFailed = '\x01';
constexpr char kWriteFailed = '\x02';

// What the pseudo-terminal and a busy machine may add to the time an answer takes to come.
constexpr std::chrono::milliseconds kLineSlack = 100ms;
// Answers timed for each kind of answer, and for a jitter's spread over its range.
constexpr int kAnswersPerKind = 5;
// More answers than for the other timings, because the test judges the distance between the
// shortest and the longest, and a handful of draws could fall close together by chance.
constexpr int kSpreadAnswers = 40;
// Timed against the generator's own draws: a range wider than the slack, so that a draw that
// is not the one expected shows.
constexpr int kSeededAnswers = 20;
// A drawn delay is accepted within 100 ms of slack, which is half of this range. If the draws are
// even, one from the wrong sequence passes at most about half the time, so twenty in a row would
// pass about once in a million runs.
constexpr ReplyJitter::Range kSeededRange{0ms, 200ms};
constexpr std::uint64_t kSeed = 2026;

using Nanoseconds = std::chrono::nanoseconds;

// Qt's waiting functions take their timeouts as int milliseconds, while a chrono count is wider.
// The durations passed here are seconds at most, so the narrowing loses nothing.
int msec(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

// How long the answer to command took to come whole, counted from just before it was sent.
Nanoseconds timedExchange(SimProgram &sim, const QByteArray &command, int length,
                          QByteArray &answer)
{
    // The clock starts before the command is sent, so the result holds the command's own trip as
    // well as the delay. That makes the emulator's delay a strict lower bound, and only the upper
    // bound needs slack. A length of 0 collects up to the answer's CR.
    QElapsedTimer clock;
    clock.start();
    sim.send(command);
    answer = sim.collect(length);
    return Nanoseconds(clock.nsecsElapsed());
}

QString shownMs(Nanoseconds taken)
{
    return QString::number(std::chrono::duration<double, std::milli>(taken).count()) +
           QStringLiteral(" ms");
}

// The commands that reach one memory: write, read and dump.
struct MemoryCommands
{
    // The letter is only the start of a write, to which SimProgram::writeCommand adds address and
    // data. The read and the dump are complete commands with their CR. The last field says whether
    // taking the card out affects this memory.
    ReaderSim::Memory memory;
    char writeLetter;
    QByteArray read;
    QByteArray dump;
    bool removable;
};

// The reads all ask for address 12, which has to stay equal to kAddress in failingDevice: that
// test writes a byte there and expects these commands to bring it back. Internal memory is the one
// that is not removable and so answers without a card.
const MemoryCommands kMemoryCommands[] = {
    {ReaderSim::Memory::Card8, 'y', "x0012\r", "-\r", true},
    {ReaderSim::Memory::Card16, 'w', "r0012\r", "=\r", true},
    {ReaderSim::Memory::IntEprom, 'W', "R0012\r", "+\r", false},
};

// Another serial program on the line, started as an unprivileged user.
class Holder
{
public:
    // Unprivileged::command gives the program and its arguments as one list, so the first entry is
    // started and the rest are passed on. The constructor does not wait; holds() finds out whether
    // the port was got.
    explicit Holder(const QString &device)
    {
        const QStringList command =
            Unprivileged::command(QStringLiteral(ZEM_PORTHOLDER_PATH), {device});
        process.start(command.first(), command.mid(1));
    }
    // Closing the child's standard input is the request to finish. A holder that has already given
    // up or been killed needs nothing more.
    ~Holder()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Let go of as a program would, so that its lock file goes with it: a killed holder's
        // lock would stay behind for whatever later gets this pseudo-terminal's number.
        process.closeWriteChannel();
        // The second wait, after the kill, collects the dead child, so that the QProcess member is
        // not destroyed while its process still runs.
        if (!process.waitForFinished(msec(kProcessTimeout))) {
            process.kill();
            process.waitForFinished(msec(kProcessTimeout));
        }
    }

    // True once it holds the port; false when it gave up on it (or never said).
    bool holds()
    {
        // Each wait gets only what is left of the one limit, so output that trickles in cannot
        // stretch it: after 2 s have passed, the next wait is for at most 3 s. A child that exits
        // ends the loop at once. With no line to read, the comparison is with an empty string and
        // gives false. The line is consumed, so this can be asked once.
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && process.state() != QProcess::NotRunning &&
               clock.elapsed() < kProcessTimeout.count())
            process.waitForReadyRead(msec(kProcessTimeout) - int(clock.elapsed()));
        return process.readLine().trimmed() == "held";
    }

    // Open to the tests, which read its error output and exit code, kill it, or close its input
    // themselves.
    QProcess process;
};

// A flood of dumps: long enough for an emulator that took every command to owe hundreds of
// megabytes, where one that holds to its limit stays at a few.
constexpr std::chrono::milliseconds kFlood = 1s;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps what is freed aside for a while and pads what is allocated: some times
// the resident set of the same work, and still far below what the fault reached.
constexpr qint64 kMostResidentKb = 256 * 1024;
#else
// Counted in kilobytes like the numbers statusKb returns, so 64 * 1024 stands for 64 MiB.
constexpr qint64 kMostResidentKb = 64 * 1024;
#endif
// For a backlog of megabytes to drain on a busy machine.
constexpr std::chrono::milliseconds kDrainTimeout = 30s;
// Two bytes long without the terminating null. DumpFlood relies on that length when it works out
// from an odd or even byte count whether a command was cut in half, so a longer command here would
// break it.
constexpr char kDumpCommand[] = "-\r";
constexpr std::size_t kFloodPiece = 64 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;

// A field of the kernel's /proc/PID/status, in kilobytes: VmRSS now, VmHWM at its peak.
std::optional<qint64> statusKb(qint64 pid, const QByteArray &field)
{
    // Gives nothing when the process has gone, since its directory under /proc goes with it, or
    // when the field is not listed. The caller has to ask while the process still runs.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the match, so that a field whose name merely begins with the one
        // asked for is passed over.
        if (!line.startsWith(field + ':'))
            continue;
        bool ok = false;
        // For a line such as "VmHWM:", a tab and "5120 kB", the part after the colon is trimmed to
        // "5120 kB" and cut at the space, which leaves 5120. Text that is not a number lets the
        // search go on.
        const qint64 kb = line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong(&ok);
        if (ok)
            return kb;
    }
    return std::nullopt;
}

// A plain client on a line, with non-blocking POSIX calls and no buffer of its own: what it does
// not read stays in the line, as with a program that has stopped reading. It sends dump commands
// as fast as the line takes them, or any bytes, and checks what comes back: every dump answered
// with the blank 8-bit card (or filler), then whatever came after the dumps.
class DumpFlood
{
public:
    using Clock = std::chrono::steady_clock;

    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal, and
    // O_CLOEXEC keeps child processes from inheriting the line and holding it open. A failed open
    // leaves -1, which isOpen() reports. The filler is the byte that every dump is expected to
    // consist of.
    explicit DumpFlood(const QString &device, char filler = kBlank)
        : fd_(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)),
          filler_(filler)
    {
        // The array's size includes its null, hence the minus one: 65536 / 2 gives 32768 commands
        // in a block. The flood sends the block over and over without building it again.
        for (std::size_t i = 0; i < kFloodPiece / (sizeof kDumpCommand - 1); ++i)
            commands_ += kDumpCommand;
    }
    ~DumpFlood()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The descriptor has one owner, whose destructor closes it. A copy would close the same number
    // a second time, by when it could belong to another file.
    DumpFlood(const DumpFlood &) = delete;
    DumpFlood &operator=(const DumpFlood &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Sends dump commands for this long, reading the answers all along when reading. False, with
    // problem(), when the line failed.
    bool flood(std::chrono::milliseconds length, bool reading)
    {
        // Each round offers the whole block and counts what the line took of it. A round that
        // wrote nothing, because the wait ran out or a signal came, simply leads back to the check
        // of the clock.
        const Clock::time_point until = Clock::now() + length;
        while (Clock::now() < until) {
            // A command the line took half of is gone on with where it was cut.
            const std::string_view out = std::string_view(commands_).substr(sent_ % 2);
            std::size_t written = 0;
            if (!step(out, reading, until, written))
                return false;
            // A running total over the whole flood, whose parity tells where the line cut: after 5
            // bytes two commands are out and the dash of a third, so the next round starts one
            // byte into the block, at the CR.
            sent_ += written;
        }
        return true;
    }

    // Sends these dump commands whole, reading nothing: false when the line took nothing for
    // the time given.
    bool sendDumps(std::size_t count, std::chrono::milliseconds timeout)
    {
        // Builds all the commands first and has one deadline for the whole of them. It starts with
        // a dash, so the bytes sent before it must be even in number, as they are on a fresh
        // client. The total is raised only when everything went out.
        std::string all;
        for (std::size_t i = 0; i < count; ++i)
            all += kDumpCommand;
        if (!sendWhole(all, false, Clock::now() + timeout))
            return false;
        sent_ += all.size();
        return true;
    }

    // The dump commands that went out whole, once the flood is finished.
    std::size_t dumps() const { return (sent_ + 1) / 2; }

    // Ends the flood: the CR of a command the line took half of, then after; then reads every
    // answer until after's own has come (afterAnswer bytes), or the time is up.
    bool finish(const QByteArray &after, int afterAnswer, std::chrono::milliseconds timeout)
    {
        // One deadline covers both halves of the work: sending the tail and reading the answers.
        const Clock::time_point until = Clock::now() + timeout;
        // An odd total means that the last dash is out without its CR. Without that byte the text
        // that follows would run into the unfinished command.
        std::string tail = sent_ % 2 ? std::string("\r") : std::string();
        // Set before anything more is read, because take() uses it to tell dump bytes from what
        // follows. With 5 bytes sent, dumps() rounds up to 3 and this becomes 768. The tail is not
        // added to sent_, so dumps() gives the same number afterwards.
        dumpBytes_ = dumps() * std::size_t(kDumpLength);
        tail += after.toStdString();
        const std::size_t expected = dumpBytes_ + std::size_t(afterAnswer);
        // Reads while it sends. The emulator may be taking no commands until some of its answers
        // have been read, and a client that only wrote would then wait until the deadline.
        if (!sendWhole(tail, true, until))
            return false;
        // With nothing to send, each step waits for input alone. The loop ends when enough bytes
        // have come or the time is up, and the equality below also turns down surplus bytes that
        // arrived in the last read.
        while (answered_ < expected && Clock::now() < until) {
            std::size_t none = 0;
            if (!step({}, true, until, none))
                return false;
        }
        if (answered_ < expected)
            problem_ = QStringLiteral("%1 of %2 bytes came back").arg(answered_).arg(expected);
        return answered_ == expected;
    }

    // Every byte that came back for the dumps was the blank card's (or the filler).
    bool dumpsAnswered() const { return answeredAsDumps_; }
    // What came back after the dumps' answers.
    const QByteArray &afterDumps() const { return after_; }
    const QString &problem() const { return problem_; }

private:
    // Repeats step() until the view is empty, moving its start past what each write took. The
    // clock is checked before every step, so a line that takes nothing ends in a message with the
    // number of bytes left over.
    bool sendWhole(std::string_view out, bool reading, Clock::time_point until)
    {
        while (!out.empty()) {
            if (Clock::now() >= until) {
                problem_ = QStringLiteral("the line took nothing more, %1 bytes still to send")
                               .arg(out.size());
                return false;
            }
            std::size_t written = 0;
            if (!step(out, reading, until, written))
                return false;
            out.remove_prefix(written);
        }
        return true;
    }

    // One wait for the line to take more or to have more, and what that allows.
    bool step(std::string_view out, bool reading, Clock::time_point until, std::size_t &written)
    {
        // Rounded up, because a remainder below one millisecond would otherwise become 0 and make
        // poll return at once again and again. Held at 0 or above, because poll takes a negative
        // timeout as a wait without end.
        const auto left =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
        // Asks for room to write only when there is something to write. A line with free room
        // would otherwise wake poll at once each time, and the waits for answers would turn into a
        // busy loop. Errors and hang-ups are reported without being asked for.
        pollfd ready{fd_, short((out.empty() ? 0 : POLLOUT) | (reading ? POLLIN : 0)), 0};
        // A signal that interrupts the wait is no failure: the step counts as done with nothing
        // moved, and the caller's loop looks at its deadline and tries again.
        if (::poll(&ready, 1, int(left.count())) < 0)
            return errno == EINTR || fail(QStringLiteral("poll"));
        // Reading comes before writing and before the check for a lost line, so bytes that are
        // still waiting when the other side hangs up are counted first.
        if (ready.revents & POLLIN) {
            const ssize_t got =
                ::read(fd_, buffer_.data(), static_cast<std::size_t>(buffer_.size()));
            // A non-blocking read may still find nothing, which is reported as EAGAIN. The
            // negative result is then turned into 0 bytes, for which take() changes nothing.
            if (got < 0 && errno != EAGAIN)
                return fail(QStringLiteral("read"));
            take(std::size_t(std::max<ssize_t>(got, 0)));
        }
        // The line may take less than offered, and only the number it took is handed back. When
        // there is no room, written is left as it was, so callers set it to 0 before each step.
        if (ready.revents & POLLOUT) {
            const ssize_t put = ::write(fd_, out.data(), out.size());
            if (put < 0 && errno != EAGAIN)
                return fail(QStringLiteral("write"));
            written = std::size_t(std::max<ssize_t>(put, 0));
        }
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL))
            return fail(QStringLiteral("the line went away"));
        return true;
    }

    // Divides one read between the dumps' answers and what follows them. With 768 dump bytes due,
    // 700 already in and 100 just read, the first 68 are checked against the filler and the other
    // 32 go to after_.
    void take(std::size_t got)
    {
        // The comparison comes before the subtraction because both numbers are unsigned: once more
        // has come than the dumps account for, the difference would wrap round to a huge value.
        const std::size_t dumpPart =
            std::min(got, dumpBytes_ > answered_ ? dumpBytes_ - answered_ : std::size_t(0));
        // Once false it stays false, so a single wrong byte anywhere in megabytes of answers is
        // still known at the end.
        answeredAsDumps_ =
            answeredAsDumps_ && std::all_of(buffer_.begin(), buffer_.begin() + qsizetype(dumpPart),
                                            [this](char byte) { return byte == filler_; });
        after_.append(buffer_.constData() + dumpPart, qsizetype(got - dumpPart));
        answered_ += got;
    }

    // Returns false so that a caller can record the problem and give up in one statement. The text
    // takes its reason from errno, so it has to be called right after the system call that failed.
    bool fail(const QString &what)
    {
        problem_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    int fd_;
    char filler_;
    std::string commands_;
    // A fixed block that every read overwrites from its start. Only the first bytes, as many as
    // the read returned, mean anything.
    QByteArray buffer_ = QByteArray(kReadPiece, '\0');
    // Counts bytes of dump commands only. The CR that completes a cut command and the text sent
    // after the flood are left out.
    std::size_t sent_ = 0;
    std::size_t answered_ = 0;
    // Until the flood is finished, everything that comes is a dump's answer.
    std::size_t dumpBytes_ = SIZE_MAX;
    // Begins true, so a client that has read no dump bytes yet reports nothing wrong. The number
    // of bytes is checked separately, in finish().
    bool answeredAsDumps_ = true;
    QByteArray after_;
    QString problem_;
};

// A pipe of the least size there is, whose write end the emulator gets as stdout or stderr and
// whose read end the test keeps and never reads.
class UnreadPipe
{
public:
    // Both ends close when a child starts its program, so the child cannot keep the read end open.
    // The copy that dup2 makes as stdout or stderr does not carry that flag and stays open in the
    // program.
    UnreadPipe()
    {
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            return;
        // The kernel may round the size up, and the call returns what it really set, so later sums
        // use that number rather than the page size asked for. A failure gives -1, which isOpen()
        // reports like a pipe that was never made.
        capacity_ = ::fcntl(ends_[1], F_SETPIPE_SZ, int(::sysconf(_SC_PAGESIZE)));
    }
    ~UnreadPipe()
    {
        for (const int end : ends_) {
            if (end >= 0)
                ::close(end);
        }
    }
    UnreadPipe(const UnreadPipe &) = delete;
    UnreadPipe &operator=(const UnreadPipe &) = delete;

    bool isOpen() const { return capacity_ > 0; }
    int capacity() const { return capacity_; }
    int writeEnd() const { return ends_[1]; }
    int held() const
    {
        // The bytes written and not yet read, asked of the kernel without taking any out. A failed
        // request gives -1, which cannot pass for a nearly full pipe.
        int bytes = -1;
        return ::ioctl(ends_[0], FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // Fills it to the brim, so that the first write to it waits.
    bool fill()
    {
        // The write end is made non-blocking just for the filling, so that a full pipe shows as an
        // error instead of stopping the test. The flag belongs to the open pipe and is shared with
        // the copy the child gets, so it has to be put back: the emulator's write would otherwise
        // fail at once instead of waiting.
        const int flags = ::fcntl(ends_[1], F_GETFL);
        if (flags < 0 || ::fcntl(ends_[1], F_SETFL, flags | O_NONBLOCK) != 0)
            return false;
        // One write as large as the pipe fills an empty one. The loop then tries again until the
        // pipe takes nothing more.
        const std::string filler(std::size_t(capacity_), 'f');
        while (::write(ends_[1], filler.data(), filler.size()) > 0) {
        }
        // Kept in a variable before the next fcntl call, which could change errno. Only EAGAIN
        // means full; another error means that the filling itself failed.
        const bool full = errno == EAGAIN;
        return ::fcntl(ends_[1], F_SETFL, flags) == 0 && full;
    }

private:
    int ends_[2] = {-1, -1};
    int capacity_ = -1;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without that ending runs once for each row, taking
// its values with QFETCH. The class has no fields, so tests share no state: each starts an
// emulator of its own, either as a child process or as a ReaderSim object inside the test program.
class TestReaderSim : public QObject
{
    Q_OBJECT

private slots:
    void servesItsPathUntilStopped_data();
    void servesItsPathUntilStopped();
    void badOption_data();
    void badOption();
    void framing_data();
    void framing();
    void help_data();
    void help();

    void identification_data();
    void identification();
    void noCard_data();
    void noCard();
    void silent_data();
    void silent();
    void replyDelay_data();
    void replyDelay();
    void jitteredAnswers_data();
    void jitteredAnswers();
    void jitterSpreadsOverItsRange_data();
    void jitterSpreadsOverItsRange();
    void seededJitterDrawsTheGeneratorsDelays();
    void scriptedRepliesKeepTheirDelays();
    void failingDevice_data();
    void failingDevice();
    void baudPacing_data();
    void baudPacing();
    void verbose_data();
    void verbose();

    void memoryFileSurvivesRestart_data();
    void memoryFileSurvivesRestart();
    void missingMemoryFileStartsBlank();
    void handWrittenMemoryFile();
    void damagedMemoryFile_data();
    void damagedMemoryFile();
    void unusableMemoryFile_data();
    void unusableMemoryFile();

    void writeObserver_data();
    void writeObserver();

    void version();
    void killedClientDoesNotLockOut_data();
    void killedClientDoesNotLockOut();
    void link_data();
    void link();
    void linkGoesWithTheLine_data();
    void linkGoesWithTheLine();
    void stopSignalBeforeItIsUp_data();
    void stopSignalBeforeItIsUp();
    void closedStderrUnderVerbose();
    void overlongJunk_data();
    void overlongJunk();
    void recordsKeepTheLatest();
    void floodOfDumps_data();
    void floodOfDumps();
    void holdsCommandsWhileItOwes_data();
    void holdsCommandsWhileItOwes();
    void stopEndsEveryWait_data();
    void stopEndsEveryWait();
};

void TestReaderSim::servesItsPathUntilStopped_data()
{
    // The column's name and type have to match the QFETCH in the test, which looks the value up by
    // name while the test runs.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("interrupt") << SIGINT;
    QTest::newRow("terminate") << SIGTERM;
}

// Goes the whole way of a user without the help of SimProgram: start the program, read the device
// path from its first line, open that path, ask for the identification and stop it with a signal.
void TestReaderSim::servesItsPathUntilStopped()
{
    QFETCH(int, signalNumber);
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH),
              {QStringLiteral("--id"), QStringLiteral("BENCH READER")});
    QVERIFY(sim.waitForStarted());
    // Tried again until a whole line is there. Reading as soon as any byte arrived could give half
    // of the path.
    QTRY_VERIFY(sim.canReadLine());
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    LinePort port(path);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));
    port.write("V\r");
    QByteArray answer;
    // The expression is evaluated again at every try, and the += gathers the pieces, so an answer
    // that arrives in parts still ends up whole. An empty read adds nothing.
    QTRY_VERIFY((answer += port.readAll()).endsWith('\r'));
    QCOMPARE(answer, QByteArray("BENCH READER\r"));
    port.close();

    ::kill(static_cast<pid_t>(sim.processId()), signalNumber);
    QVERIFY(sim.waitForFinished(5000));
    // A process that died of the signal is reported as a crash. A normal exit therefore shows that
    // the program handled the signal and ended by itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), ExpectedExit::kSuccess);
}

// Each row pairs a command line that has to be refused with a piece of the message it must cause.
// Most pieces name the option at fault, and some spell out the allowed range or the option that is
// missing. Values come both as an argument of their own and joined to the option with an equals
// sign.
void TestReaderSim::badOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("baud not a number")
        << QStringList{QStringLiteral("--baud"), QStringLiteral("fast")} << "--baud";
    QTest::newRow("baud zero") << QStringList{QStringLiteral("--baud"), QStringLiteral("0")}
                               << "--baud";
    QTest::newRow("baud negative") << QStringList{QStringLiteral("--baud=-9600")} << "--baud";
    QTest::newRow("baud without value") << QStringList{QStringLiteral("--baud")} << "--baud";
    QTest::newRow("reply delay not a number")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("soon")} << "--reply-delay";
    QTest::newRow("reply delay negative")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("-5")} << "--reply-delay";
    QTest::newRow("reply delay with a unit")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("50ms")} << "--reply-delay";
    QTest::newRow("jitter of one number")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("5")} << "--reply-jitter";
    QTest::newRow("jitter without max")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("5-")} << "--reply-jitter";
    QTest::newRow("jitter without min")
        << QStringList{QStringLiteral("--reply-jitter=-5")} << "--reply-jitter";
    QTest::newRow("jitter max below min")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("9-3")} << "--reply-jitter";
    QTest::newRow("jitter not numbers")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("a-b")} << "--reply-jitter";
    QTest::newRow("jitter with a unit")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("5-9x")}
        << "--reply-jitter";
    QTest::newRow("jitter with a space")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("5 -9")}
        << "--reply-jitter";
    QTest::newRow("jitter after a space")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("5- 9")}
        << "--reply-jitter";
    // One millisecond over the limit of an hour. The expected text is the limit itself, so the
    // message has to tell the user what is allowed.
    QTest::newRow("jitter beyond the longest reply delay")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("0-3600001")} << "3600000";
    QTest::newRow("jitter without value")
        << QStringList{QStringLiteral("--reply-jitter")} << "--reply-jitter";
    QTest::newRow("seed without jitter")
        << QStringList{QStringLiteral("--seed"), QStringLiteral("7")}
        << "'--seed' goes with '--reply-jitter'";
    QTest::newRow("seed before the jitter's bad value")
        << QStringList{QStringLiteral("--seed"), QStringLiteral("7"),
                       QStringLiteral("--reply-jitter"), QStringLiteral("9-3")}
        << "--reply-jitter";
    QTest::newRow("seed not a number")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("1-2"),
                       QStringLiteral("--seed"), QStringLiteral("x")}
        << "--seed";
    QTest::newRow("seed negative")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("1-2"),
                       QStringLiteral("--seed=-1")}
        << "--seed";
    // This is 2 to the power 64, one more than an unsigned 64-bit number can hold. The largest
    // that fits, ending in 615, is accepted in jitteredAnswers.
    QTest::newRow("seed beyond 64 bits")
        << QStringList{QStringLiteral("--reply-jitter"), QStringLiteral("1-2"),
                       QStringLiteral("--seed"), QStringLiteral("18446744073709551616")}
        << "--seed";
    QTest::newRow("seed with only a count to fail after")
        << QStringList{QStringLiteral("--fail-after"), QStringLiteral("9"),
                       QStringLiteral("--seed"), QStringLiteral("7")}
        << "'--seed' goes with '--reply-jitter', '--fail-rate' or '--slow-rate'";
    // The seed has its partner here, but the partner's value is out of range. The complaint has to
    // be about the rate and not about the seed.
    QTest::newRow("seed with a slow rate's bad value")
        << QStringList{QStringLiteral("--seed"),      QStringLiteral("7"),
                       QStringLiteral("--slow"),      QStringLiteral("5"),
                       QStringLiteral("--slow-rate"), QStringLiteral("2")}
        << "'--slow-rate' needs";
    // Shared by the rows below. They pin the accepted form to plain digits with at most one
    // decimal point: signs, exponents, hex, percent signs, commas, spaces and the words inf and
    // nan are all turned down, though common number parsers take several of them.
    const QString share = QStringLiteral("a share of the commands from 0 to 1");
    QTest::newRow("fail rate not a number")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("often")} << share;
    QTest::newRow("fail rate above 1")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("1.5")} << "not '1.5'";
    // So close above 1 that a check with a tolerance, or one on a rounded value, would let it
    // through.
    QTest::newRow("fail rate just above 1")
        << QStringList{QStringLiteral("--fail-rate=1.0000001")} << share;
    QTest::newRow("fail rate negative") << QStringList{QStringLiteral("--fail-rate=-0.1")} << share;
    QTest::newRow("fail rate with a plus")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("+0.1")} << share;
    QTest::newRow("fail rate as a percentage")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("5%")} << share;
    QTest::newRow("fail rate with an exponent")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("1e-2")} << share;
    QTest::newRow("fail rate in hex")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("0x0.8")} << share;
    QTest::newRow("fail rate infinite")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("inf")} << share;
    QTest::newRow("fail rate not a number at all")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("nan")} << share;
    QTest::newRow("fail rate of two points")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("0.1.2")} << share;
    QTest::newRow("fail rate a lone point")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral(".")} << share;
    QTest::newRow("fail rate with a comma")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral("0,5")} << share;
    QTest::newRow("fail rate with a space")
        << QStringList{QStringLiteral("--fail-rate"), QStringLiteral(" 0.5")} << share;
    QTest::newRow("fail rate empty") << QStringList{QStringLiteral("--fail-rate=")} << share;
    QTest::newRow("fail rate without value")
        << QStringList{QStringLiteral("--fail-rate")} << "'--fail-rate' needs";
    QTest::newRow("slow rate above 1")
        << QStringList{QStringLiteral("--slow-rate"), QStringLiteral("2"), QStringLiteral("--slow"),
                       QStringLiteral("5")}
        << QStringLiteral("option '--slow-rate' needs ") + share;
    QTest::newRow("slow rate without value")
        << QStringList{QStringLiteral("--slow-rate")} << "'--slow-rate' needs";
    // The two slow options work only as a pair: one says how often and the other how long. This
    // row and the next leave out one of them each, and the message has to name the missing one.
    QTest::newRow("slow rate without slow")
        << QStringList{QStringLiteral("--slow-rate"), QStringLiteral("0.5")}
        << "'--slow-rate' goes with '--slow'";
    QTest::newRow("slow without slow rate")
        << QStringList{QStringLiteral("--slow"), QStringLiteral("200")}
        << "'--slow' goes with '--slow-rate'";
    // Zero is refused for a slow answer, whose range starts at 1, while a jitter of 0-0 is
    // accepted elsewhere. The whole message is expected here, with the range and the value that
    // was given.
    QTest::newRow("slow zero") << QStringList{QStringLiteral("--slow-rate"), QStringLiteral("0.5"),
                                              QStringLiteral("--slow"), QStringLiteral("0")}
                               << "option '--slow' needs milliseconds from 1 to 3600000, not '0'";
    QTest::newRow("slow beyond an hour")
        << QStringList{QStringLiteral("--slow-rate"), QStringLiteral("0.5"),
                       QStringLiteral("--slow"), QStringLiteral("3600001")}
        << "3600000";
    QTest::newRow("slow with a unit")
        << QStringList{QStringLiteral("--slow-rate=1"), QStringLiteral("--slow=5ms")} << "--slow";
    QTest::newRow("slow negative")
        << QStringList{QStringLiteral("--slow-rate=1"), QStringLiteral("--slow=-5")} << "--slow";
    QTest::newRow("slow without value")
        << QStringList{QStringLiteral("--slow-rate=1"), QStringLiteral("--slow")} << "--slow";
    QTest::newRow("fail after not a number")
        << QStringList{QStringLiteral("--fail-after"), QStringLiteral("many")}
        << "option '--fail-after' needs a number of commands from 0 to";
    QTest::newRow("fail after negative")
        << QStringList{QStringLiteral("--fail-after=-1")} << "--fail-after";
    QTest::newRow("fail after with a unit")
        << QStringList{QStringLiteral("--fail-after"), QStringLiteral("3x")} << "--fail-after";
    // This is 2 to the power 63, one more than a signed 64-bit number can hold.
    QTest::newRow("fail after beyond the largest")
        << QStringList{QStringLiteral("--fail-after"), QStringLiteral("9223372036854775808")}
        << "--fail-after";
    QTest::newRow("fail after without value")
        << QStringList{QStringLiteral("--fail-after")} << "--fail-after";
    QTest::newRow("failing device unknown")
        << QStringList{QStringLiteral("--fail-device"), QStringLiteral("disk")}
        << "card8, card16 or eprom, not 'disk'";
    QTest::newRow("failing device in capitals")
        << QStringList{QStringLiteral("--fail-device"), QStringLiteral("CARD8")} << "--fail-device";
    QTest::newRow("failing device empty")
        << QStringList{QStringLiteral("--fail-device=")} << "--fail-device";
    QTest::newRow("failing device without value")
        << QStringList{QStringLiteral("--fail-device")} << "--fail-device";
    QTest::newRow("id without value") << QStringList{QStringLiteral("--id")} << "--id";
    QTest::newRow("memory file without value")
        << QStringList{QStringLiteral("--memory-file")} << "--memory-file";
    QTest::newRow("memory file empty")
        << QStringList{QStringLiteral("--memory-file"), QStringLiteral("")} << "--memory-file";
    QTest::newRow("link without value") << QStringList{QStringLiteral("--link")} << "--link";
    QTest::newRow("link empty") << QStringList{QStringLiteral("--link=")} << "--link";
    QTest::newRow("version with a value")
        << QStringList{QStringLiteral("--version=2")} << "--version";
    QTest::newRow("switch with a value")
        << QStringList{QStringLiteral("--silent=yes")} << "--silent";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << "--bogus";
    QTest::newRow("stray argument") << QStringList{QStringLiteral("/dev/pts/3")} << "/dev/pts/3";
    // Good options in front do not help: one unknown option at the end refuses the whole command
    // line before anything is served.
    QTest::newRow("bad one after good ones")
        << QStringList{QStringLiteral("--no-card"), QStringLiteral("--verbose"),
                       QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--colour")}
        << "--colour";
}

void TestReaderSim::badOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stderrHas);

    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), arguments);
    // A program that wrongly accepted the options would go on serving, so this wait would run out
    // and fail the test.
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // Wrong usage has an exit code of its own, apart from the general failure that a damaged
    // memory file or a link that cannot be made gives.
    QCOMPARE(sim.exitCode(), ExpectedExit::kUsageError);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // No device path: nothing was served.
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

void TestReaderSim::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << "--help";
    QTest::newRow("short") << "-h";
}

void TestReaderSim::help()
{
    QFETCH(QString, option);
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {option});
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitCode(), ExpectedExit::kSuccess);
    const QString out = QString::fromLocal8Bit(sim.readAllStandardOutput());
    // The option names and the values of --fail-device that the help must mention. An option added
    // to the program is checked here only once it is put in this list. The name is also the
    // failure message.
    for (const char *name :
         {"--id",          "--no-card",   "--fail-device", "card8",          "card16",
          "eprom",         "--silent",    "--reply-delay", "--reply-jitter", "--seed",
          "--baud",        "--fail-rate", "--slow-rate",   "--slow",         "--fail-after",
          "--memory-file", "--link",      "--verbose",     "--help",         "--version"})
        QVERIFY2(out.contains(QLatin1String(name)), name);
    for (const QString &line : out.split(QChar(u'\n')))
        QVERIFY2(line.size() <= kHelpColumns, qPrintable(line));
    // Help goes to standard output, where the device path would stand. That the text does not
    // begin with a path shows that no line was offered.
    QVERIFY(!out.startsWith(QLatin1String("/dev/")));
    QVERIFY(sim.readAllStandardError().isEmpty());
}

void TestReaderSim::identification_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("default") << QStringList{} << QByteArray(kDefaultId) + "\r";
    QTest::newRow("own text") << QStringList{QStringLiteral("--id"),
                                             QStringLiteral("READER 2 REV B")}
                              << QByteArray("READER 2 REV B\r");
    // Only the first equals sign separates the option from its value; a second one belongs to the
    // text, so the answer is X=Y.
    QTest::newRow("own text, with =")
        << QStringList{QStringLiteral("--id=X=Y")} << QByteArray("X=Y\r");
    // An empty text is allowed and leaves just the CR, so a client still gets a complete answer.
    QTest::newRow("empty") << QStringList{QStringLiteral("--id"), QStringLiteral("")}
                           << QByteArray("\r");
}

void TestReaderSim::identification()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, answer);
    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("V\r"), answer);
    QVERIFY(sim.stopCleanly());
}

void TestReaderSim::noCard_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("withCard");
    QTest::addColumn<QByteArray>("withoutCard");

    // The answer of the card commands once the card is out. The last two rows expect the same
    // answer with and without a card, because internal memory and identification do not depend on
    // it.
    const QByteArray noCard(1, kNoCard);
    QTest::newRow("8-bit read") << QByteArray("x0012\r") << SimProgram::goodRead(kBlank) << noCard;
    QTest::newRow("8-bit write") << QByteArray("y0012A\r") << QByteArray(1, kGood) << noCard;
    QTest::newRow("8-bit dump") << QByteArray("-\r") << QByteArray(kDumpLength, kBlank) << noCard;
    QTest::newRow("16-bit read") << QByteArray("r4000\r") << SimProgram::goodRead(kBlank) << noCard;
    QTest::newRow("16-bit write") << QByteArray("w4000A\r") << QByteArray(1, kGood) << noCard;
    QTest::newRow("16-bit dump") << QByteArray("=\r") << QByteArray(kDumpLength, kBlank) << noCard;
    QTest::newRow("internal memory still answers")
        << QByteArray("R0012\r") << SimProgram::goodRead(kBlank) << SimProgram::goodRead(kBlank);
    QTest::newRow("identification still answers")
        << QByteArray("V\r") << QByteArray("ZEM SIM") << QByteArray("ZEM SIM");
}

void TestReaderSim::noCard()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, withCard);
    QFETCH(QByteArray, withoutCard);

    SimProgram inserted({});
    QVERIFY2(inserted.connect(), qPrintable(inserted.whyNotConnected()));
    // Asks for as many bytes as are expected and compares just those. The identification row gives
    // only the first seven characters, so the rest of that answer does not count.
    QCOMPARE(inserted.exchange(command, int(withCard.size())).left(withCard.size()), withCard);

    SimProgram removed({QStringLiteral("--no-card")});
    QVERIFY2(removed.connect(), qPrintable(removed.whyNotConnected()));
    QCOMPARE(removed.exchange(command, int(withoutCard.size())).left(withoutCard.size()),
             withoutCard);
}

void TestReaderSim::silent_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("logged");
    QTest::newRow("identification") << QByteArray("V\r") << "V<CR>";
    QTest::newRow("read") << QByteArray("x0012\r") << "x0012<CR>";
    QTest::newRow("write") << QByteArray("y0012A\r") << "y0012A<CR>";
    QTest::newRow("dump") << QByteArray("-\r") << "-<CR>";
    QTest::newRow("internal memory read") << QByteArray("R0000\r") << "R0000<CR>";
}

void TestReaderSim::silent()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, logged);

    // The log is turned on so that the test can see the command arrive. Silence alone would prove
    // nothing, since the command might still be on its way when the quiet time ends.
    SimProgram sim({QStringLiteral("--silent"), QStringLiteral("--verbose")});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    sim.send(command);
    // The command came in, and nothing goes out.
    QString err;
    QTRY_VERIFY(
        (err += QString::fromLocal8Bit(sim.process.readAllStandardError())).contains(logged));
    // Here the wait has to run out: it returns false when nothing has come during the quiet time.
    // The read after it also catches bytes that were already buffered.
    QVERIFY(!sim.port.waitForReadyRead(msec(kQuiet)));
    QVERIFY(sim.port.readAll().isEmpty());
    QVERIFY(sim.stopCleanly());
}

void TestReaderSim::replyDelay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // The first row sets an upper bound only, so that a delay that is on by default would show.
    // The second has to take at least the 400 ms asked for and leaves over a second for a busy
    // machine.
    QTest::newRow("none") << QStringList{} << 0 << 250;
    QTest::newRow("400 ms") << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("400")}
                            << 400 << 1500;
}

void TestReaderSim::replyDelay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);

    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(sim.exchange("x0012\r", 2), SimProgram::goodRead(kBlank));
    // Whole milliseconds with the fraction cut off. This cannot turn a good result into a bad one:
    // 400.7 ms reads as 400 and still meets the lower bound.
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= atLeastMs && elapsed < belowMs, qPrintable(QString::number(elapsed)));
}

// Every answer of the reader's own waits a draw of the jitter, on top of the reply delay.
void TestReaderSim::jitteredAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");

    const QStringList jitter{QStringLiteral("--reply-jitter"), QStringLiteral("30-60")};
    QTest::newRow("identification")
        << jitter << QByteArray("V\r") << QByteArray(kDefaultId) + "\r" << 30 << 60;
    QTest::newRow("read") << jitter << QByteArray("x0012\r") << SimProgram::goodRead(kBlank) << 30
                          << 60;
    QTest::newRow("write") << jitter << QByteArray("y0012A\r") << QByteArray(1, kGood) << 30 << 60;
    QTest::newRow("dump") << jitter << QByteArray("=\r") << QByteArray(kDumpLength, kBlank) << 30
                          << 60;
    // Internal memory ends at address 1023, so this write fails. The row shows that an error
    // answer waits its draw just as a good one does.
    QTest::newRow("write beyond the end")
        << jitter << QByteArray("W1024A\r") << QByteArray(1, kWriteFailed) << 30 << 60;
    QTest::newRow("no card") << jitter + QStringList{QStringLiteral("--no-card")}
                             << QByteArray("x0012\r") << QByteArray(1, kNoCard) << 30 << 60;
    QTest::newRow("failing memory")
        << jitter + QStringList{QStringLiteral("--fail-device"), QStringLiteral("card16")}
        << QByteArray("r0012\r") << QByteArray(1, kReadFailed) << 30 << 60;
    // The two delays add up: 50 ms plus a draw from 30 to 60 gives 80 to 110.
    QTest::newRow("on top of the reply delay")
        << jitter + QStringList{QStringLiteral("--reply-delay"), QStringLiteral("50")}
        << QByteArray("V\r") << QByteArray(kDefaultId) + "\r" << 80 << 110;
    // With equal ends the draw can only be 45. The seed is the largest unsigned 64-bit number, so
    // the row also shows that the top of the seed's range is accepted.
    QTest::newRow("both ends equal")
        << QStringList{QStringLiteral("--reply-jitter=45-45"), QStringLiteral("--seed"),
                       QStringLiteral("18446744073709551615")}
        << QByteArray("R0000\r") << SimProgram::goodRead(kBlank) << 45 << 45;
    QTest::newRow("nothing to draw")
        << QStringList{QStringLiteral("--reply-jitter=0-0"), QStringLiteral("--seed=0")}
        << QByteArray("V\r") << QByteArray(kDefaultId) + "\r" << 0 << 0;
}

void TestReaderSim::jitteredAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);

    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    const Nanoseconds atLeast = std::chrono::milliseconds(atLeastMs);
    // The slack goes on the upper bound only. An answer may come late on a busy machine, but one
    // that comes before its drawn delay is wrong however small the difference.
    const Nanoseconds atMost = std::chrono::milliseconds(atMostMs) + kLineSlack;
    // Several answers per row, so that a delay given only to the first answer would be noticed.
    // Sending the same write again is harmless, since it stores the same byte and is answered the
    // same way.
    for (int i = 0; i < kAnswersPerKind; ++i) {
        QByteArray got;
        const Nanoseconds taken = timedExchange(sim, command, int(answer.size()), got);
        QCOMPARE(got, answer);
        QVERIFY2(taken >= atLeast && taken <= atMost, qPrintable(shownMs(taken)));
    }
    QVERIFY(sim.stopCleanly());
}

// Over many answers the delays spread over the range, seeded or not: a run of the reader
// measures what a real one with uneven reply times would give.
void TestReaderSim::jitterSpreadsOverItsRange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::newRow("seeded") << QStringList{QStringLiteral("--reply-jitter"),
                                           QStringLiteral("10-70"), QStringLiteral("--seed"),
                                           QStringLiteral("99")}
                            << 10 << 70;
    QTest::newRow("seeded from the device")
        << QStringList{QStringLiteral("--reply-jitter=10-70")} << 10 << 70;
}

void TestReaderSim::jitterSpreadsOverItsRange()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    const Nanoseconds min = std::chrono::milliseconds(minMs);
    const Nanoseconds max = std::chrono::milliseconds(maxMs);
    // The two start at the opposite extremes, so the first answer sets both. For a jitter of 10-70
    // the shortest and the longest have to end up more than 20 ms apart.
    Nanoseconds shortest = Nanoseconds::max();
    Nanoseconds longest = Nanoseconds::min();
    for (int i = 0; i < kSpreadAnswers; ++i) {
        QByteArray got;
        const Nanoseconds taken = timedExchange(sim, "V\r", 0, got);
        QCOMPARE(got, QByteArray(kDefaultId) + "\r");
        QVERIFY2(taken >= min && taken <= max + kLineSlack, qPrintable(shownMs(taken)));
        shortest = std::min(shortest, taken);
        longest = std::max(longest, taken);
    }
    // Forty even draws all within a third of the range would be one chance in a billion billion.
    QVERIFY2(longest - shortest > (max - min) / 3,
             qPrintable(shownMs(shortest) + QStringLiteral(" to ") + shownMs(longest)));
    QVERIFY(sim.stopCleanly());
}

// With a seed the program draws the delays the generator draws with it, in order, one for each
// answer: commands it does not know, which it does not answer, draw nothing.
void TestReaderSim::seededJitterDrawsTheGeneratorsDelays()
{
    SimProgram sim(
        {QStringLiteral("--reply-jitter"),
         QStringLiteral("%1-%2").arg(kSeededRange.min.count()).arg(kSeededRange.max.count()),
         QStringLiteral("--seed"), QString::number(kSeed)});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    // The same generator, range and seed as the program was given, run side by side with it. It
    // has to be advanced exactly once for each answer, or the two sequences fall out of step for
    // the rest of the test.
    ReplyJitter expected(kSeededRange, kSeed);
    for (int i = 0; i < kSeededAnswers; ++i) {
        const Nanoseconds drawn = expected.next();
        // Every second round puts an unknown command in front. If that took a draw too, the
        // program would be one delay ahead from the second answer on, and the following timings
        // would stop matching.
        const QByteArray command = i % 2 ? QByteArray("hello\rV\r") : QByteArray("V\r");
        QByteArray got;
        const Nanoseconds taken = timedExchange(sim, command, 0, got);
        QCOMPARE(got, QByteArray(kDefaultId) + "\r");
        // The window runs from the drawn delay to 100 ms above it. A draw of 120 ms, for example,
        // accepts answers between 120 and 220 ms.
        QVERIFY2(taken >= drawn && taken <= drawn + kLineSlack,
                 qPrintable(QStringLiteral("answer %1: %2 for a draw of %3")
                                .arg(i)
                                .arg(shownMs(taken), shownMs(drawn))));
    }
    QVERIFY(sim.stopCleanly());
}

// A test's responder times its own steps: the jitter is for the reader's own answers alone.
void TestReaderSim::scriptedRepliesKeepTheirDelays()
{
    constexpr std::chrono::milliseconds kJitter = 500ms;
    constexpr std::chrono::milliseconds kScriptedDelay = 20ms;
    ReaderSim::Options options;
    // Both ends are equal, which makes the jitter a fixed 500 ms. The scripted answer, due after
    // 20 ms, can then be told apart by one comparison: under 500 ms it did not wait for the
    // jitter.
    options.replyJitter = ReaderSim::Jitter{kJitter, kJitter};
    options.seed = kSeed;
    ReaderSim sim(options);
    // Returning no reply leaves the command to the reader's own answer. That gives both kinds of
    // answer from one emulator: V is scripted, and the read further down is not.
    sim.setResponder([&](const std::string &command) -> std::optional<Reply> {
        if (command == "V\r")
            return Reply::bytes("SCRIPTED\r", kScriptedDelay);
        return std::nullopt;
    });
    QVERIFY(sim.start());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));

    QElapsedTimer clock;
    clock.start();
    // The size of the literal includes its null, so one is taken off to get the nine bytes that
    // are sent.
    QCOMPARE(port.exchange("V\r", int(sizeof "SCRIPTED\r") - 1), QByteArray("SCRIPTED\r"));
    const Nanoseconds scripted(clock.nsecsElapsed());
    QVERIFY2(scripted >= kScriptedDelay && scripted < kJitter, qPrintable(shownMs(scripted)));

    clock.restart();
    QCOMPARE(port.exchange("x0012\r", 2), SimProgram::goodRead(kBlank));
    const Nanoseconds own(clock.nsecsElapsed());
    QVERIFY2(own >= kJitter && own <= kJitter + kLineSlack, qPrintable(shownMs(own)));
}

// A reader with a broken slot or memory: every read and dump of it fails, its writes are taken,
// and the others answer as ever. No card is told before the failure.
void TestReaderSim::failingDevice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("failing");

    // The memories are passed as plain int because the same numbers serve twice: in the list of
    // failing ones and in the pokes that describe the expected memory file.
    const int card8 = int(ReaderSim::Memory::Card8);
    const int card16 = int(ReaderSim::Memory::Card16);
    const int eprom = int(ReaderSim::Memory::IntEprom);
    QTest::newRow("8-bit card") << QStringList{QStringLiteral("--fail-device"),
                                               QStringLiteral("card8")}
                                << QList<int>{card8};
    QTest::newRow("16-bit card") << QStringList{QStringLiteral("--fail-device=card16")}
                                 << QList<int>{card16};
    QTest::newRow("internal memory")
        << QStringList{QStringLiteral("--fail-device"), QStringLiteral("eprom")}
        << QList<int>{eprom};
    QTest::newRow("two of them") << QStringList{QStringLiteral("--fail-device"),
                                                QStringLiteral("eprom"),
                                                QStringLiteral("--fail-device"),
                                                QStringLiteral("card8")}
                                 << QList<int>{card8, eprom};
    // Naming a memory twice is accepted and means the same as naming it once.
    QTest::newRow("the same twice")
        << QStringList{QStringLiteral("--fail-device"), QStringLiteral("card16"),
                       QStringLiteral("--fail-device"), QStringLiteral("card16")}
        << QList<int>{card16};
}

void TestReaderSim::failingDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, failing);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cards.mem"));
    // Must stay the address that the read commands in kMemoryCommands ask for.
    constexpr int kAddress = 12;
    constexpr char kWritten = 'A';
    const QByteArray readFailed(1, kReadFailed);
    {
        SimProgram sim(arguments + QStringList{QStringLiteral("--memory-file"), file});
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        // Collects every write as it is made, for failing memories as well. At the end it
        // describes what the memory file must hold.
        QList<MemoryText::Poke> pokes;
        for (const MemoryCommands &commands : kMemoryCommands) {
            const int memory = int(commands.memory);
            const bool fails = failing.contains(memory);
            // Writes are answered as good whether or not the memory fails; only reading it back
            // shows the difference.
            QCOMPARE(
                sim.exchange(SimProgram::writeCommand(commands.writeLetter, kAddress, kWritten), 1),
                QByteArray(1, kGood));
            pokes << MemoryText::Poke{memory, kAddress, kWritten};
            // The identification after each answer shows that nothing more came with it.
            QCOMPARE(sim.exchange(commands.read + "V\r"),
                     (fails ? readFailed : SimProgram::goodRead(kWritten)) + kDefaultId + "\r");
            // A dump of a memory that works is blank apart from the one byte written just before,
            // at index 12.
            QByteArray dump(kDumpLength, kBlank);
            dump[kAddress] = kWritten;
            // The expected length depends on the outcome. A failing dump is a single byte, so the
            // exchange reads on to the CR of the identification behind it; a working one is read
            // as 256 bytes, and the identification is collected separately afterwards.
            QCOMPARE(sim.exchange(commands.dump + "V\r", fails ? 0 : kDumpLength),
                     fails ? readFailed + kDefaultId + "\r" : dump);
            if (!fails)
                QCOMPARE(sim.collect(0), QByteArray(kDefaultId) + "\r");
        }
        QVERIFY(sim.stopCleanly());
        // The failing memories took their writes as the others did.
        QCOMPARE(FileContent::read(file), MemoryText::of(pokes));
    }

    // A second emulator, this time without a card and without the memory file, so internal memory
    // is blank again. For the cards, the answer for no card has to win over the failure.
    SimProgram noCard(arguments + QStringList{QStringLiteral("--no-card")});
    QVERIFY2(noCard.connect(), qPrintable(noCard.whyNotConnected()));
    for (const MemoryCommands &commands : kMemoryCommands) {
        const bool fails = failing.contains(int(commands.memory));
        const QByteArray expected = commands.removable
                                        ? QByteArray(1, kNoCard)
                                        : (fails ? readFailed : SimProgram::goodRead(kBlank));
        QCOMPARE(noCard.exchange(commands.read, int(expected.size())), expected);
        // A failed or refused dump is one byte long where a good one is 256, so the length to wait
        // for has to be worked out before the exchange.
        QCOMPARE(noCard.exchange(commands.dump, commands.removable || fails ? 1 : kDumpLength),
                 commands.removable ? QByteArray(1, kNoCard)
                                    : (fails ? readFailed : QByteArray(kDumpLength, kBlank)));
    }
    QVERIFY(noCard.stopCleanly());
}

void TestReaderSim::baudPacing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");

    // 256 bytes of ten bits: 267 ms at 9600 baud, 1067 ms at 2400.
    QTest::newRow("unpaced") << QStringList{} << 0 << 100;
    QTest::newRow("9600 baud") << QStringList{QStringLiteral("--baud"), QStringLiteral("9600")}
                               << 200 << 600;
    QTest::newRow("2400 baud") << QStringList{QStringLiteral("--baud=2400")} << 800 << 2000;
}

void TestReaderSim::baudPacing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);

    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QElapsedTimer clock;
    clock.start();
    sim.send("-\r");
    const QByteArray firstHalf = sim.collect(kDumpLength / 2);
    const qint64 halfway = clock.elapsed();
    // The first call may already have brought more than half, so just the remainder is asked for,
    // and nothing at all when the dump is complete. Waiting for bytes that have already come would
    // run into the timeout.
    const QByteArray secondHalf = firstHalf.size() < kDumpLength
                                      ? sim.collect(kDumpLength - int(firstHalf.size()))
                                      : QByteArray();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(firstHalf + secondHalf, QByteArray(kDumpLength, kBlank));
    QVERIFY2(elapsed >= atLeastMs && elapsed < belowMs, qPrintable(QString::number(elapsed)));
    // Only for the paced rows, since an unpaced dump is over too fast to divide. At 9600 baud the
    // whole takes about 267 ms and half about 133, which has to lie between 67 and 200.
    if (atLeastMs > 0) {
        // Byte by byte, not all at the end.
        QVERIFY2(halfway > elapsed / 4 && halfway < elapsed * 3 / 4,
                 qPrintable(QStringLiteral("%1 of %2 ms").arg(halfway).arg(elapsed)));
    }
}

void TestReaderSim::verbose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("log");
    // One line for each command in the order sent. A byte that cannot be printed appears as its
    // hex value in angle brackets and the CR by its name, so the data byte 05 of the fourth
    // command stays readable.
    QTest::newRow("verbose") << QStringList{QStringLiteral("--verbose")}
                             << "V<CR>\nx0012<CR>\ny0005A<CR>\ny0006<05><CR>\n-<CR>\n";
    QTest::newRow("quiet by default") << QStringList{} << "";
}

void TestReaderSim::verbose()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, log);

    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QVERIFY(sim.exchange("V\r").endsWith('\r'));
    QCOMPARE(sim.exchange("x0012\r", 2).size(), 2);
    QCOMPARE(sim.exchange("y0005A\r", 1), QByteArray(1, kGood));
    QCOMPARE(sim.exchange(QByteArray("y0006\x05\r"), 1), QByteArray(1, kGood));
    QCOMPARE(sim.exchange("-\r", kDumpLength).size(), kDumpLength);
    // The log is read after the program has ended, so that it is complete. The comparison is exact
    // and would notice a missing, doubled or extra line.
    QVERIFY(sim.stopCleanly());
    QCOMPARE(QString::fromLocal8Bit(sim.process.readAllStandardError()), log);
}

void TestReaderSim::memoryFileSurvivesRestart_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("terminated") << SIGTERM;
    QTest::newRow("interrupted") << SIGINT;
    // Killed outright it cannot save on exit: every write must already be in the file.
    QTest::newRow("killed") << SIGKILL;
}

void TestReaderSim::memoryFileSurvivesRestart()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cards.mem"));

    {
        SimProgram sim({QStringLiteral("--memory-file"), file});
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        const QByteArray hello = "HELLO";
        for (int i = 0; i < hello.size(); ++i) {
            QCOMPARE(sim.exchange(SimProgram::writeCommand('y', 12 + i, hello[i]), 1),
                     QByteArray(1, kGood));
        }
        // The length is given because the data byte is a null, at which a plain string would end:
        // a letter, four digits, the null and the CR make seven bytes.
        QCOMPARE(sim.exchange(QByteArray("y0200\0\r", 7), 1), QByteArray(1, kGood));
        // This write and the next go to the last address of their memories, 8191 and 1023. A save
        // or load that stopped one byte short would lose them.
        QCOMPARE(sim.exchange("w8191Z\r", 1), QByteArray(1, kGood));
        QCOMPARE(sim.exchange("W1023!\r", 1), QByteArray(1, kGood));
        QVERIFY(sim.stop(signalNumber));
        if (signalNumber != SIGKILL)
            QCOMPARE(sim.process.exitCode(), ExpectedExit::kSuccess);
    }

    // A new process on the same file, which can know the earlier writes only from there.
    SimProgram again({QStringLiteral("--memory-file"), file});
    QVERIFY2(again.connect(), qPrintable(again.whyNotConnected()));
    QByteArray expected(kDumpLength, kBlank);
    // Builds the expected card: the five letters at 12 to 16 and the null at 200, with every other
    // byte blank. The single read of address 14 further down is then the first L.
    expected.replace(12, 5, "HELLO");
    expected[200] = '\0';
    QCOMPARE(again.exchange("-\r", kDumpLength), expected);
    QCOMPARE(again.exchange("x0014\r", 2), SimProgram::goodRead('L'));
    QCOMPARE(again.exchange("r8191\r", 2), SimProgram::goodRead('Z'));
    // The neighbour of the last byte is still blank, so loading did not shift the content by one.
    QCOMPARE(again.exchange("r8190\r", 2), SimProgram::goodRead(kBlank));
    QCOMPARE(again.exchange("R1023\r", 2), SimProgram::goodRead('!'));
    QVERIFY(again.stopCleanly());
    // No file of the same name with .new added may be left beside the memory file, not even when
    // the first emulator was killed.
    QVERIFY(!QFile::exists(file + QStringLiteral(".new")));
}

void TestReaderSim::missingMemoryFileStartsBlank()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("new.mem"));

    SimProgram sim({QStringLiteral("--memory-file"), file});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    // Made as it started, before it served the line: blank, in the documented format.
    QCOMPARE(FileContent::read(file), MemoryText::of());
    QCOMPARE(sim.exchange("-\r", kDumpLength), QByteArray(kDumpLength, kBlank));
    QCOMPARE(sim.exchange("R0000\r", 2), SimProgram::goodRead(kBlank));
    QVERIFY(sim.stopCleanly());
    // Nothing was written, so it was never saved again: stopping leaves it as it was made.
    QCOMPARE(FileContent::read(file), MemoryText::of());
}

void TestReaderSim::handWrittenMemoryFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("prepared.mem"));
    // As a person might prepare a card: comments, blank lines, lower-case hex, CR LF line ends.
    QByteArray text =
        MemoryText::of({{0, 0, 'A'}, {0, 255, 'z'}, {1, 8000, 'Q'}, {2, 33, '7'}}).toLower();
    // The comment and the blank line are put in first and the line ends changed afterwards, so the
    // added lines get CR LF as well. Lowering the case earlier turned FF into ff and the 7A of the
    // letter z into 7a.
    text.replace("card8 256", "# the 8-bit card, as prepared by hand\n\ncard8 256");
    text.replace("\n", "\r\n");
    QVERIFY(FileContent::write(file, text));

    SimProgram sim({QStringLiteral("--memory-file"), file});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("x0000\r", 2), SimProgram::goodRead('A'));
    QCOMPARE(sim.exchange("x0255\r", 2), SimProgram::goodRead('z'));
    QCOMPARE(sim.exchange("r8000\r", 2), SimProgram::goodRead('Q'));
    QCOMPARE(sim.exchange("R0033\r", 2), SimProgram::goodRead('7'));
    // Address 32 lies just before the prepared byte and must have stayed blank.
    QCOMPARE(sim.exchange("R0032\r", 2), SimProgram::goodRead(kBlank));
}

void TestReaderSim::damagedMemoryFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");

    // Every damaged text starts as a copy of this valid one and has a single thing wrong, so the
    // message can be tied to that one cause.
    const QByteArray good = MemoryText::of({{0, 3, 'A'}});
    const qsizetype card16At = good.indexOf("card16");
    QByteArray wrongSize = good;
    wrongSize.replace("card8 256", "card8 128");
    QByteArray badDigit = good;
    // Finds the line for address 32 and replaces one character of its data with G, the first
    // letter that is not a hex digit.
    badDigit[good.indexOf("0032 ") + 10] = 'G';
    QByteArray lineMissing = good;
    const qsizetype line = good.indexOf("0032 ");
    // Takes the line out together with its newline, so that what remains is well formed. The fault
    // shows only because the next line does not carry the address that is due.
    lineMissing.remove(line, good.indexOf('\n', line) + 1 - line);
    QByteArray lineTooShort = good;
    lineTooShort.remove(good.indexOf("0032 ") + 6, 2);

    QTest::newRow("empty") << QByteArray() << "no content";
    QTest::newRow("other text") << QByteArray("shopping list\neggs\n") << "not a memory file";
    QTest::newRow("raw memory bytes")
        << QByteArray(256 + 8192 + 1024, kBlank) << "not a memory file";
    // What the line holds is shown as the command log shows bytes, never raw on the terminal.
    QTest::newRow("control bytes shown")
        << QByteArray("memory\tfile\x01\x7F\r\r\n") << "found \"memory<09>file<01><7F><CR>\"";
    QTest::newRow("bytes beyond the ASCII shown")
        << QByteArray("\xFF\x80 card\n") << "found \"<FF><80> card\"";
    // The line has twice the quoted length. The first 40 characters appear, followed by three dots
    // for the rest.
    QTest::newRow("a long line cut short")
        << QByteArray(2 * kQuotedLength, 'a') + "\n"
        << QStringLiteral("found \"") + QString(kQuotedLength, QChar(u'a')) +
               QStringLiteral("...\"");
    QTest::newRow("wrong size") << wrongSize << "wrong size";
    // Cuts after a complete line near the middle of the text. The 16-bit card has 8192 of the 9472
    // bytes, so the middle lies inside it, and nothing but the missing lines is wrong.
    QTest::newRow("cut short") << good.left(good.lastIndexOf('\n', good.size() / 2) + 1)
                               << "ends inside card16";
    QTest::newRow("a memory missing") << good.left(card16At) << "ends before \"card16 8192\"";
    QTest::newRow("bad hex digit") << badDigit << "hex digits";
    QTest::newRow("line too short") << lineTooShort << "hex digits";
    QTest::newRow("line missing") << lineMissing << "address 0032";
    QTest::newRow("text after the end") << good + "card32 4\n"
                                        << "after the last memory";
}

void TestReaderSim::damagedMemoryFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cards.mem"));
    QVERIFY(FileContent::write(file, content));

    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {QStringLiteral("--memory-file"), file});
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // The command line is correct here and the content of the file is not, so the exit code is the
    // general failure and not the one for wrong usage.
    QCOMPARE(sim.exitCode(), ExpectedExit::kFailure);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(file) && err.contains(QLatin1String("damaged")) && err.contains(why),
             qPrintable(err));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    // Left exactly as it was, and nothing beside it.
    QCOMPARE(FileContent::read(file), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("cards.mem")});
}

void TestReaderSim::unusableMemoryFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    // A missing file alone is no error, because the program makes it. Here the folder is missing
    // too, so making it fails and the message speaks of writing. In the other row the path exists
    // but is a folder, and reading it fails.
    QTest::newRow("folder missing") << "no-such-folder/cards.mem"
                                    << "cannot write";
    QTest::newRow("a folder") << "."
                              << "cannot read";
}

void TestReaderSim::unusableMemoryFile()
{
    QFETCH(QString, name);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(name);
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {QStringLiteral("--memory-file"), file});
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitCode(), ExpectedExit::kFailure);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(why) && err.contains(file), qPrintable(err));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

// The hook the memory file hangs on: called for every write that changed a memory, with that
// memory already changed and before the answer goes out, and for nothing else.
void TestReaderSim::writeObserver_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("cardInserted");
    QTest::addColumn<int>("memory"); // -1: not called
    QTest::addColumn<int>("address");

    const int card8 = int(ReaderSim::Memory::Card8);
    const int card16 = int(ReaderSim::Memory::Card16);
    const int eprom = int(ReaderSim::Memory::IntEprom);
    const QByteArray good(1, kGood);
    QTest::newRow("8-bit write") << QByteArray("y0012A\r") << good << true << card8 << 12;
    QTest::newRow("16-bit write") << QByteArray("w8191A\r") << good << true << card16 << 8191;
    QTest::newRow("internal write") << QByteArray("W0000A\r") << good << true << eprom << 0;
    QTest::newRow("internal write, no card")
        << QByteArray("W0005A\r") << good << false << eprom << 5;
    // The 8-bit card ends at address 255, so 256 is the first address past it. The write changes
    // nothing and the observer must stay silent.
    QTest::newRow("write beyond the end")
        << QByteArray("y0256A\r") << QByteArray("\x02") << true << -1 << 0;
    QTest::newRow("card write, no card")
        << QByteArray("y0012A\r") << QByteArray(1, kNoCard) << false << -1 << 0;
    QTest::newRow("read") << QByteArray("x0012\r") << SimProgram::goodRead(kBlank) << true << -1
                          << 0;
    QTest::newRow("dump") << QByteArray("-\r") << QByteArray(kDumpLength, kBlank) << true << -1
                          << 0;
}

void TestReaderSim::writeObserver()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(bool, cardInserted);
    QFETCH(int, memory);
    QFETCH(int, address);

    ReaderSim::Options options;
    options.cardInserted = cardInserted;
    ReaderSim sim(options);
    // The observer runs while the test waits for the answer, so the lists it fills are guarded by
    // a lock.
    std::mutex seenLock;
    QList<int> seen;
    QList<char> byteThen;
    QList<std::size_t> sentThen;
    // Takes down three things at the moment of the call: which memory changed, the byte already at
    // the address, and how many bytes the emulator has sent so far. The memory is copied before
    // the lock is taken.
    sim.setWriteObserver([&](ReaderSim::Memory changed) {
        const std::vector<std::uint8_t> content = sim.memory(changed);
        const std::lock_guard<std::mutex> lock(seenLock);
        seen << int(changed);
        byteThen << char(content.at(std::size_t(address)));
        sentThen << sim.bytesSent();
        return true;
    });
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));
    QCOMPARE(port.exchange(command, int(answer.size())), answer);
    // The emulator is stopped before the lists are looked at, so that a late or repeated call
    // would already be in them.
    sim.stop();

    const std::lock_guard<std::mutex> lock(seenLock);
    if (memory < 0) {
        QVERIFY(seen.isEmpty());
        return;
    }
    QCOMPARE(seen, QList<int>{memory});
    // The data byte follows the letter and four digits, which puts it at index 5: in w8191A it is
    // the A. Finding it in the copy shows that the memory had changed before the call.
    QCOMPARE(byteThen, QList<char>{command.at(5)});
    // Nothing had been sent when the observer was called, so the answer came afterwards.
    QCOMPARE(sentThen, QList<std::size_t>{0});
}

void TestReaderSim::framing_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("address"); // of the 16-bit card, -1 for none
    QTest::addColumn<int>("stored");

    QTest::newRow("write a letter")
        << QByteArray("w0005A\r") << QStringList{QStringLiteral("w0005A\r")} << QByteArray("\x05")
        << 5 << int('A');
    QTest::newRow("write a digit")
        << QByteArray("w00051\r") << QStringList{QStringLiteral("w00051\r")} << QByteArray("\x05")
        << 5 << int('1');
    // Five digits in a row are read as four of address and one of data: the 7 is stored at 1234.
    QTest::newRow("write a digit at a four-digit address")
        << QByteArray("w12347\r") << QStringList{QStringLiteral("w12347\r")} << QByteArray("\x05")
        << 1234 << int('7');
    // A CR in the place of the data is data, and the next CR ends the command. An emulator that
    // simply cut at the first CR would see a write without data and an empty command.
    QTest::newRow("write a CR") << QByteArray("w0005\r\r")
                                << QStringList{QStringLiteral("w0005\r\r")} << QByteArray("\x05")
                                << 5 << int('\r');
    QTest::newRow("write a CR at a four-digit address")
        << QByteArray("w1234\r\r") << QStringList{QStringLiteral("w1234\r\r")} << QByteArray("\x05")
        << 1234 << int('\r');
    QTest::newRow("five-digit address beyond the card")
        << QByteArray("w12345A\r") << QStringList{QStringLiteral("w12345A\r")} << QByteArray("\x02")
        << -1 << 0;
    // Also one command, not a write of 5 to address 1234 with a stray CR after it. It is refused,
    // and the check that address 1234 is still blank shows that it was not read the short way.
    QTest::newRow("five-digit address, a CR for data")
        << QByteArray("w12345\r\r") << QStringList{QStringLiteral("w12345\r\r")}
        << QByteArray("\x02") << 1234 << 0xFF;
    // With a single CR there is no data byte: the write fails and the address stays blank. The
    // same text with a second CR stores a CR, as shown above.
    QTest::newRow("write without data")
        << QByteArray("w0005\r") << QStringList{QStringLiteral("w0005\r")} << QByteArray("\x02")
        << 5 << 0xFF;
    QTest::newRow("read beyond the card")
        << QByteArray("r8192\r") << QStringList{QStringLiteral("r8192\r")} << QByteArray("\x01")
        << -1 << 0;
    QTest::newRow("read") << QByteArray("r0000\r") << QStringList{QStringLiteral("r0000\r")}
                          << QByteArray("\x05\xff") << -1 << 0;
    // Unknown text up to its CR is recorded as a command but gets no answer, and the command after
    // it is served normally.
    QTest::newRow("garbage is not answered")
        << QByteArray("hello\rV\r") << QStringList{QStringLiteral("hello\r"), QStringLiteral("V\r")}
        << QByteArray("ZEM SIM READER 1.0\r") << -1 << 0;
}

void TestReaderSim::framing()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, answer);
    QFETCH(int, address);
    QFETCH(int, stored);

    ReaderSim sim;
    QVERIFY(sim.start());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));
    port.write(sent);
    QByteArray got;
    QTRY_COMPARE((got += port.readAll()), answer);

    QStringList framed;
    // Latin-1 maps every byte to one character, and the size is passed along, so control bytes in
    // a command keep their place in the comparison.
    for (const std::string &command : sim.commands())
        framed << QString::fromLatin1(command.data(), static_cast<qsizetype>(command.size()));
    QCOMPARE(framed, commands);
    if (address >= 0)
        QCOMPARE(int(sim.memory(ReaderSim::Memory::Card16).at(std::size_t(address))), stored);
}

void TestReaderSim::version()
{
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {QStringLiteral("--version")});
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitCode(), ExpectedExit::kSuccess);
    // Its copyright and licence follow on lines of their own (checked with the program's).
    const QByteArray out = sim.readAllStandardOutput();
    // The version is joined into the literal when compiling. The newline is part of the
    // comparison, so the first line must hold nothing after the number.
    QVERIFY2(out.startsWith("zem-reader-sim " ZEM_VERSION "\n"), out.constData());
    QVERIFY(sim.readAllStandardError().isEmpty());
}

// A serial program sets exclusive mode on the line when it opens it and clears it when it
// closes it. One that is killed never clears it; the next program must open the port all the
// same. Root passes over exclusive mode, so emulator and programs run unprivileged, as a user
// in dialout would run them.
void TestReaderSim::killedClientDoesNotLockOut_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("closed the port") << false;
}

void TestReaderSim::killedClientDoesNotLockOut()
{
    QFETCH(bool, killed);
    // Without arguments the list still has the program at its front, so it is split in the same
    // way as in Holder.
    const QStringList command = Unprivileged::command(QStringLiteral(ZEM_READER_SIM_PATH));
    QProcess sim;
    sim.start(command.first(), command.mid(1));
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), msec(kProcessTimeout));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    Holder first(path);
    QVERIFY2(first.holds(), first.process.readAllStandardError().constData());
    {
        // While it holds the port, the port is its own.
        Holder second(path);
        QVERIFY(!second.holds());
        // Waiting on a process that has already finished returns false, so the state is asked
        // first and the wait is used only when the child is still on its way out.
        QVERIFY(second.process.state() == QProcess::NotRunning ||
                second.process.waitForFinished(msec(kProcessTimeout)));
        QCOMPARE(second.process.exitCode(), ExpectedExit::kFailure);
    }
    if (killed)
        ::kill(static_cast<pid_t>(first.process.processId()), SIGKILL);
    else
        first.process.closeWriteChannel();
    // The next program starts only after this one is gone. Until then its open descriptor would
    // still hold the port, and the next one could be refused for that reason alone.
    QVERIFY(first.process.waitForFinished(msec(kProcessTimeout)));

    Holder next(path);
    QVERIFY2(next.holds(), next.process.readAllStandardError().constData());

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), ExpectedExit::kSuccess);
}

namespace {

// What stands at the link's path before the emulator starts. It may take the path when nothing is
// there or when a link points at a terminal that no longer exists; in the other three cases it has
// to refuse.
enum class AtLink { Nothing, StaleLink, File, LinkToFile, LinkToLiveLine };

// A pseudo-terminal name that no terminal has at the moment.
QString goneTerminal()
{
    // Starts at 65536, far above the numbers usually in use, and counts up until a name is free,
    // so the link made from it points at nothing.
    for (int number = 1 << 16;; ++number) {
        const QString name = QStringLiteral("/dev/pts/%1").arg(number);
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

void TestReaderSim::link_data()
{
    QTest::addColumn<AtLink>("there");
    QTest::newRow("nothing there") << AtLink::Nothing;
    QTest::newRow("a link left by an emulator that was killed") << AtLink::StaleLink;
    QTest::newRow("a file") << AtLink::File;
    QTest::newRow("a link to a file") << AtLink::LinkToFile;
    QTest::newRow("a link to a line in use") << AtLink::LinkToLiveLine;
}

void TestReaderSim::link()
{
    QFETCH(AtLink, there);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("reader"));
    const QString notes = dir.filePath(QStringLiteral("notes"));
    const QByteArray mine = "someone's own file\n";
    QVERIFY(FileContent::write(notes, mine));
    // A second emulator inside the test program, whose line is really in use. One row links to it,
    // and the others only check that the new link does not lead there.
    ReaderSim other;
    QVERIFY(other.start());
    switch (there) {
    case AtLink::Nothing:
        break;
    case AtLink::StaleLink:
        QVERIFY(QFile::link(goneTerminal(), link));
        break;
    case AtLink::File:
        QVERIFY(FileContent::write(link, mine));
        break;
    case AtLink::LinkToFile:
        QVERIFY(QFile::link(notes, link));
        break;
    case AtLink::LinkToLiveLine:
        QVERIFY(QFile::link(QString::fromStdString(other.ptyPath()), link));
        break;
    }
    // Empty when the path is no symbolic link. For an ordinary file it is empty before and after,
    // which is why that row compares the file's content as well.
    const QString targetBefore = QFileInfo(link).symLinkTarget();
    const bool served = there == AtLink::Nothing || there == AtLink::StaleLink;

    SimProgram sim({QStringLiteral("--link"), link});
    if (!served) {
        QVERIFY(sim.process.waitForFinished(msec(kProcessTimeout)));
        QCOMPARE(sim.process.exitCode(), ExpectedExit::kFailure);
        const QString err = QString::fromLocal8Bit(sim.process.readAllStandardError());
        QVERIFY2(err.contains(link), qPrintable(err));
        QVERIFY(sim.process.readAllStandardOutput().isEmpty());
        // Left exactly as it was.
        QCOMPARE(QFileInfo(link).symLinkTarget(), targetBefore);
        if (there == AtLink::File)
            QCOMPARE(FileContent::read(link), mine);
        QCOMPARE(FileContent::read(notes), mine);
        return;
    }

    QTRY_VERIFY_WITH_TIMEOUT(sim.process.canReadLine(), msec(kProcessTimeout));
    // With a link asked for, the first line names the link and not the device behind it.
    QCOMPARE(QString::fromLocal8Bit(sim.process.readLine()).trimmed(), link);
    const QString target = QFileInfo(link).symLinkTarget();
    QVERIFY2(target.startsWith(QLatin1String("/dev/pts/")) && target != targetBefore &&
                 target != QString::fromStdString(other.ptyPath()),
             qPrintable(target));
    // The port is opened through the link, so the answer shows that the link really leads to this
    // emulator's line.
    sim.port.setPortName(link);
    QVERIFY2(sim.port.open(QIODevice::ReadWrite), qPrintable(sim.port.errorString()));
    QCOMPARE(sim.exchange("V\r"), QByteArray(kDefaultId) + "\r");
    QVERIFY(sim.stopCleanly());
    // Both checks are needed: exists() follows a link and is also false for one that points at
    // nothing, so a link left behind would be missed without the first check.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

namespace {
// The ways in which a line can end. The link has to go with it in the first three; in the last its
// place has been taken by a file that must stay.
enum class LineEnd { Closed, HungUp, Stopped, LinkReplacedMeanwhile };
} // namespace

void TestReaderSim::linkGoesWithTheLine_data()
{
    QTest::addColumn<LineEnd>("end");
    QTest::newRow("line closed") << LineEnd::Closed;
    QTest::newRow("reader hangs up") << LineEnd::HungUp;
    QTest::newRow("stopped") << LineEnd::Stopped;
    QTest::newRow("someone's file put there meanwhile") << LineEnd::LinkReplacedMeanwhile;
}

void TestReaderSim::linkGoesWithTheLine()
{
    QFETCH(LineEnd, end);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ReaderSim::Options options;
    options.linkPath = dir.filePath(QStringLiteral("reader")).toStdString();
    const QString link = QString::fromStdString(options.linkPath);
    ReaderSim sim(options);
    QVERIFY(sim.start());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromStdString(sim.ptyPath()));

    const QByteArray mine = "someone's own file\n";
    switch (end) {
    case LineEnd::Closed:
        sim.closeLine();
        break;
    case LineEnd::HungUp: {
        // The first command gets no answer and makes the reader hang up, so the line ends from the
        // emulator's side while a client has it open.
        sim.setResponder([](const std::string &) { return Reply::silence().thenHangUp(); });
        LinePort port(link);
        QVERIFY2(port.openLine(), qPrintable(port.errorString()));
        port.write("V\r");
        // The port closes at the end of this block. Waiting here makes sure that the command has
        // gone out before that, since it is what causes the hang-up.
        QVERIFY(port.waitForBytesWritten(msec(kReplyTimeout)));
        break;
    }
    case LineEnd::Stopped:
        sim.stop();
        break;
    case LineEnd::LinkReplacedMeanwhile:
        QVERIFY(QFile::remove(link));
        QVERIFY(FileContent::write(link, mine));
        sim.stop();
        break;
    }
    // Tried repeatedly because the hang-up happens after the command arrives, some time after the
    // client has sent it.
    QTRY_VERIFY(sim.lineClosed());
    if (end == LineEnd::LinkReplacedMeanwhile) {
        QCOMPARE(FileContent::read(link), mine);
        return;
    }
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

// A stop signal in the first instant, before the program could have set anything up: it is
// blocked in the child, so it waits until the program takes it. A program that took it late
// would die of it on the way, or never take it at all.
void TestReaderSim::stopSignalBeforeItIsUp_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("interrupt") << SIGINT;
    QTest::newRow("terminate") << SIGTERM;
}

void TestReaderSim::stopSignalBeforeItIsUp()
{
    QFETCH(int, signalNumber);
    QProcess sim;
    // Runs in the child between fork and exec. A signal mask outlasts exec, so the program starts
    // with the signal still blocked. In that place only calls allowed between the two may be made,
    // which these are.
    sim.setChildProcessModifier([signalNumber] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, signalNumber);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
    });
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {});
    // From here on the child has its process number, which the kill needs.
    QVERIFY(sim.waitForStarted());
    ::kill(static_cast<pid_t>(sim.processId()), signalNumber);
    QVERIFY(sim.waitForFinished(msec(kProcessTimeout)));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), ExpectedExit::kSuccess);
}

// As with `zem-reader-sim --verbose 2>&1 | head -1`: whoever read the log has gone.
void TestReaderSim::closedStderrUnderVerbose()
{
    // Its stderr is a pipe that nobody reads any more.
    SimProgram sim({QStringLiteral("--verbose")}, {}, [] {
        // The pipe is made in the child itself, so no other process has its read end. Once both
        // originals are closed, stderr is the write end of a pipe without a reader, and a write to
        // it raises SIGPIPE, which ends a program that does not deal with it.
        int gone[2];
        if (::pipe(gone) == 0) {
            ::dup2(gone[1], STDERR_FILENO);
            ::close(gone[0]);
            ::close(gone[1]);
        }
    });
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    // Each answer taken whole (0: up to its CR), so that none runs into the next.
    const QList<std::pair<QByteArray, int>> exchanges = {
        {"V\r", 0}, {"x0012\r", 2}, {"y0012A\r", 1}, {"x0012\r", 2}};
    for (const auto &[command, length] : exchanges)
        QVERIFY(!sim.exchange(command, length).isEmpty());
    // The letter written earlier comes back, so commands go on being carried out although their
    // log has nowhere to go.
    QCOMPARE(sim.exchange("x0012\r", 2), SimProgram::goodRead('A'));
    QVERIFY(sim.stopCleanly());
}

// Bytes that run on without a CR are no command: they cost no more than the longest command,
// and what comes after them is served as usual.
void TestReaderSim::overlongJunk_data()
{
    QTest::addColumn<QByteArray>("junk");
    QTest::addColumn<QByteArray>("framed");

    // The longest command is counted without its CR: a run of exactly this length is recorded
    // whole, and one byte more is already cut.
    const int longest = int(ReaderSim::kLongestCommand);
    const QByteArray justFits(longest, 'z');
    QTest::newRow("as long as a command may be") << justFits << justFits;
    QTest::newRow("one byte longer") << justFits + "z" << justFits;
    QTest::newRow("forty times longer") << QByteArray(40 * longest, 'z') << justFits;
    // Begins like a proper read of address 12 and then runs on. It must not be answered as that
    // read, and only its beginning is kept.
    const QByteArray read = "x0012" + QByteArray(4 * longest, '7');
    QTest::newRow("a read that runs on") << read << read.left(longest);
}

void TestReaderSim::overlongJunk()
{
    QFETCH(QByteArray, junk);
    QFETCH(QByteArray, framed);

    ReaderSim sim;
    QVERIFY(sim.start());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));
    const QByteArray sent = junk + "\rV\r";
    port.write(sent);
    QByteArray got;
    QTRY_COMPARE((got += port.readAll()), QByteArray(kDefaultId) + "\r");

    // The run is recorded as one command, cut to the longest length and given its CR. The rest of
    // it must not turn up as further commands before the identification.
    const std::vector<std::string> expected = {framed.toStdString() + "\r", "V\r"};
    QCOMPARE(sim.commands(), expected);
    // The raw record is not cut in this way: it has every byte, including those dropped from the
    // command.
    QCOMPARE(sim.received(), sent.toStdString());
}

// An emulator that runs for days keeps only the latest of what it received, and counts all.
void TestReaderSim::recordsKeepTheLatest()
{
    ReaderSim sim;
    QVERIFY(sim.start());
    LinePort port(sim);
    QVERIFY2(port.openLine(), qPrintable(port.errorString()));
    // Waits until the port has passed on everything, because a single write only queues the bytes.
    // It gives false when no progress is made within the timeout.
    auto send = [&](const std::string &bytes) {
        port.write(bytes.data(), qint64(bytes.size()));
        while (port.bytesToWrite() > 0) {
            if (!port.waitForBytesWritten(msec(kReplyTimeout)))
                return false;
        }
        return true;
    };

    // Commands the reader does not know, each its own, answered by nothing.
    const std::size_t count = ReaderSim::kKeptCommands + 1000;
    std::vector<std::string> commands;
    std::string all;
    for (std::size_t i = 0; i < count; ++i) {
        // Adding a million gives every number seven digits, so the commands all have the same
        // length and each is different. That way the comparison can tell exactly which of them
        // were kept.
        commands.push_back("z" + std::to_string(1000000 + i) + "\r");
        all += commands.back();
    }
    // A condition for the check below: as long as the total fits in what is kept, the record of
    // bytes must be complete even though the oldest commands have been dropped.
    QVERIFY(all.size() < ReaderSim::kKeptBytes);
    QVERIFY(send(all));
    // This counts all commands that ever came, not those still kept; otherwise it could not reach
    // a number above the limit.
    QVERIFY(sim.waitForCommands(count, kProcessTimeout));
    const std::vector<std::string> latest(commands.end() - ReaderSim::kKeptCommands,
                                          commands.end());
    QCOMPARE(sim.commands(), latest);
    QCOMPARE(sim.received(), all);

    // More bytes than are kept: the latest of them.
    const std::string more(ReaderSim::kKeptBytes, 'q');
    QVERIFY(send(more + "\r"));
    QVERIFY(sim.waitForCommands(count + 1, kProcessTimeout));
    all += more + "\r";
    // The run fills the record by itself and its CR is one byte too many. What remains is the run
    // without one of its bytes, and the CR; the earlier commands are gone.
    QCOMPARE(sim.received(), all.substr(all.size() - ReaderSim::kKeptBytes));
    QCOMPARE(sim.commands().back(), more.substr(0, ReaderSim::kLongestCommand) + "\r");
    QVERIFY(sim.bytesSent() == 0);
}

// A client that floods the emulator with dumps costs it no more than it may owe, whether the
// client reads as fast as it can or reads nothing; once the client reads, every dump is
// answered, in order, and the identification after them.
void TestReaderSim::floodOfDumps_data()
{
    QTest::addColumn<bool>("reading");
    QTest::newRow("reading nothing") << false;
    QTest::newRow("reading as fast as it can") << true;
}

void TestReaderSim::floodOfDumps()
{
    QFETCH(bool, reading);
    SimProgram sim({});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    // The first connection was needed to learn the path. It is closed so that the flood is the
    // line's only reader, since two readers would share the answers between them.
    sim.port.close();
    DumpFlood flood(sim.path);
    QVERIFY(flood.isOpen());

    QVERIFY2(flood.flood(kFlood, reading), qPrintable(flood.problem()));
    // The peak, not the present size, so memory that was taken and given back counts too. It has
    // to be read while the program still runs.
    const std::optional<qint64> peakKb = statusKb(sim.process.processId(), "VmHWM");
    QVERIFY(peakKb);
    QVERIFY2(
        *peakKb < kMostResidentKb,
        qPrintable(
            QStringLiteral("%1 kB at its peak after %2 dumps").arg(*peakKb).arg(flood.dumps())));

    const QByteArray identification = QByteArray(kDefaultId) + "\r";
    QVERIFY2(flood.finish("V\r", int(identification.size()), kDrainTimeout),
             qPrintable(flood.problem()));
    // More than it may owe: the flood did reach the limit.
    QVERIFY2(flood.dumps() > ReaderSim::kOwedLimit / kDumpLength,
             qPrintable(QString::number(flood.dumps())));
    // Checks the content, where finish() has checked the number of bytes: each one belonging to a
    // dump was blank, and the identification came after the last of them.
    QVERIFY(flood.dumpsAnswered());
    QCOMPARE(flood.afterDumps(), identification);
    QVERIFY(sim.stopCleanly());
}

// While it owes its client kOwedLimit of its own answers it takes no more commands; a paced
// line keeps each byte apart, and so holds up sooner. What a responder scripts goes out
// whatever it owes.
void TestReaderSim::holdsCommandsWhileItOwes_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<int>("dumps");
    QTest::addColumn<bool>("held");

    // Half again what it may owe in dumps, and what it owes a paced line for far fewer.
    const int overLimit = int(ReaderSim::kOwedLimit / kDumpLength) * 3 / 2;
    // At ten bits a byte this takes 2.5 microseconds for each one. The line counts as paced while
    // the pacing itself costs little time: 300 dumps are 76,800 bytes, or about a fifth of a
    // second.
    constexpr int kFastestBaud = 4000000;
    constexpr int kPacedDumps = 300;
    QTest::newRow("its own answers") << 0 << false << overLimit << true;
    QTest::newRow("its own answers on a paced line")
        << kFastestBaud << false << kPacedDumps << true;
    QTest::newRow("a responder's answers") << 0 << true << overLimit << false;
}

void TestReaderSim::holdsCommandsWhileItOwes()
{
    QFETCH(int, baud);
    QFETCH(bool, scripted);
    QFETCH(int, dumps);
    QFETCH(bool, held);

    constexpr char kScripted = 'S';
    ReaderSim::Options options;
    options.baud = baud;
    ReaderSim sim(options);
    if (scripted) {
        sim.setResponder([](const std::string &command) -> std::optional<Reply> {
            // Only dumps are scripted. The identification sent at the end is left to the reader's
            // own answer, so both rows can expect the same last line.
            if (command == kDumpCommand)
                return Reply::bytes(std::string(kDumpLength, kScripted));
            return std::nullopt;
        });
    }
    QVERIFY(sim.start());
    // The scripted dumps have a filler of their own, which shows that the answers came from the
    // responder and not from the blank card.
    DumpFlood client(QString::fromStdString(sim.devicePath()), scripted ? kScripted : kBlank);
    QVERIFY(client.isOpen());
    // What it does not take waits in the line, which has room for all of it.
    QVERIFY2(client.sendDumps(std::size_t(dumps), kReplyTimeout), qPrintable(client.problem()));

    if (held) {
        // The wait has to fail here: during the quiet time, with nobody reading, the count of
        // commands must not reach the number sent.
        QVERIFY2(!sim.waitForCommands(std::size_t(dumps), kQuiet),
                 "took every command while it owed the answers");
        // Each dump owes at least its answer.
        const std::size_t mostTaken = ReaderSim::kOwedLimit / kDumpLength + 1;
        QVERIFY2(!sim.waitForCommands(mostTaken + 1, 0ms), "took more than it may owe");
    } else {
        QVERIFY(sim.waitForCommands(std::size_t(dumps), kReplyTimeout));
    }

    const QByteArray identification = QByteArray(kDefaultId) + "\r";
    // Reading at last frees the emulator to take the commands that were waiting in the line, so
    // every dump is answered in the end.
    QVERIFY2(client.finish("V\r", int(identification.size()), kDrainTimeout),
             qPrintable(client.problem()));
    QVERIFY(client.dumpsAnswered());
    QCOMPARE(client.afterDumps(), identification);
    // The dumps and the identification, each counted once: nothing was lost while commands were
    // held back.
    QVERIFY(sim.waitForCommands(std::size_t(dumps) + 1, kReplyTimeout));
}

namespace {
enum class Stuck { LogOnFullStderr, LineOnFullStdout, Flood };
} // namespace

// A stop ends the program promptly, with status 0, whatever it was waiting on: a log or a first
// line that nobody reads, a client that floods it.
void TestReaderSim::stopEndsEveryWait_data()
{
    QTest::addColumn<Stuck>("stuck");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("--verbose log on a full stderr, terminated")
        << Stuck::LogOnFullStderr << SIGTERM;
    QTest::newRow("--verbose log on a full stderr, interrupted")
        << Stuck::LogOnFullStderr << SIGINT;
    QTest::newRow("its first line on a full stdout") << Stuck::LineOnFullStdout << SIGTERM;
    QTest::newRow("a client flooding it with dumps, reading nothing") << Stuck::Flood << SIGTERM;
}

void TestReaderSim::stopEndsEveryWait()
{
    QFETCH(Stuck, stuck);
    QFETCH(int, signalNumber);

    // Made for every row, though only two use it, and made before the child so that the write end
    // exists when the child starts.
    UnreadPipe unread;
    QVERIFY(unread.isOpen());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With no first line to read, the link says when the program is up.
    const QString link = dir.filePath(QStringLiteral("reader"));
    QStringList arguments;
    // Stays -1 when the child's output is left alone; otherwise it is the descriptor that the
    // pipe's write end replaces.
    int redirected = -1;
    switch (stuck) {
    case Stuck::LogOnFullStderr:
        arguments << QStringLiteral("--verbose");
        redirected = STDERR_FILENO;
        break;
    case Stuck::LineOnFullStdout:
        // Filled before the program starts, so its very first line already has to wait. For the
        // log the pipe starts out empty and is filled by the program's own output.
        QVERIFY(unread.fill());
        arguments << QStringLiteral("--link") << link;
        redirected = STDOUT_FILENO;
        break;
    case Stuck::Flood:
        break;
    }
    // Copied into a plain number so that the function run in the child needs nothing but two
    // integers.
    const int writeEnd = unread.writeEnd();
    SimProgram sim(arguments, {}, [redirected, writeEnd] {
        if (redirected >= 0)
            ::dup2(writeEnd, redirected);
    });

    // Still flooding when the stop comes.
    std::unique_ptr<DumpFlood> flood;
    switch (stuck) {
    case Stuck::LogOnFullStderr: {
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        // Far more log than the pipe holds; the line holds the commands the emulator has yet
        // to take.
        const QByteArray logLine = "V<CR>\n";
        // Each two-byte command gives a log line of six bytes. For a pipe of 4096 bytes this sends
        // 1365 commands, whose log comes to 8190 bytes, about twice what the pipe holds.
        QByteArray commands;
        for (int i = 0; i < 2 * unread.capacity() / int(logLine.size()); ++i)
            commands += "V\r";
        sim.send(commands);
        // The pipe counts as full once there is no room for another whole log line. From then on
        // the next write of the log has to wait, which is the state the stop should meet.
        QTRY_VERIFY2_WITH_TIMEOUT(unread.held() > unread.capacity() - int(logLine.size()),
                                  qPrintable(QStringLiteral("%1 bytes of log").arg(unread.held())),
                                  msec(kProcessTimeout));
        break;
    }
    case Stuck::LineOnFullStdout:
        // The link is made just before the first line is written.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), msec(kProcessTimeout));
        break;
    case Stuck::Flood:
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        sim.port.close();
        flood = std::make_unique<DumpFlood>(sim.path);
        QVERIFY(flood->isOpen());
        QVERIFY2(flood->flood(kFlood, false), qPrintable(flood->problem()));
        break;
    }
    // Covers every row: the stop has to end the program within the time that stop() allows,
    // although nothing has been read to release the wait.
    QVERIFY2(sim.stop(signalNumber), "still running after the stop");
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), ExpectedExit::kSuccess);
    // It went the orderly way, taking its link with it.
    if (stuck == Stuck::LineOnFullStdout)
        QVERIFY(!QFileInfo(link).isSymLink());
}

// Supplies a main function with a core application only, so the tests run without a display. The
// include after it brings in the code that moc generates, which a class with Q_OBJECT defined in a
// source file needs.
QTEST_GUILESS_MAIN(TestReaderSim)
#include "tst_readersim.moc"
