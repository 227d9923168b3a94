#include "simlongrunbench.h"

#include "childprocess.h"
#include "processprobe.h"
#include "reporttable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command of each kind the reader answers, with the length of its answer: the identification
// (its text and CR), a read (status and byte) and a write (status).
constexpr char kRound[] = "V\rx0012\ry0012A\r";
constexpr int kCommandsPerRound = 3;
constexpr std::size_t kAnswerPerRound = sizeof("ZEM SIM READER 1.0\r") - 1 + 2 + 1;
constexpr int kCommands = 1000000;
constexpr int kRounds = (kCommands + kCommandsPerRound - 1) / kCommandsPerRound;
constexpr std::size_t kJunkBytes = 40 * 1024 * 1024;
constexpr char kJunkByte = 'z';
// After the flood, a CR ends it and an identification shows the emulator has taken all of it.
constexpr char kAfterJunk[] = "\rV\r";
constexpr std::size_t kAnswerAfterJunk = sizeof("ZEM SIM READER 1.0\r") - 1;

// Dump commands of the 8-bit card sent as fast as the line takes them, first read as fast as
// they are answered and then not read at all, as the clients did that took the emulator to
// gigabytes; then the client reads the rest, and the identification after them shows that
// every dump was answered.
constexpr char kDump[] = "-\r";
constexpr std::size_t kDumpAnswer = 256;
constexpr std::chrono::milliseconds kDumpFlood = 5s;
constexpr char kAfterDumps[] = "V\r";
constexpr char kIdentification[] = "ZEM SIM READER 1.0\r";
constexpr double kFloodTargetMb = 10.0;

constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::chrono::milliseconds kStartLimit = 5s;
constexpr std::chrono::milliseconds kStreamLimit = 300s;
constexpr double kKbPerMb = 1024.0;
constexpr double kGrowthTargetMb = 10.0;
constexpr double kJunkTargetSeconds = 1.0;
constexpr int kMbDecimals = 2;
constexpr int kSecondsDecimals = 3;

// The emulator program's line, opened raw and non-blocking as a serial program would.
int openLine(const std::string &device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fd;
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

// Sends out while reading what comes back, until all of it is sent and answerBytes bytes have
// come back. Reading all along keeps the emulator from ever holding a backlog of answers.
bool stream(int fd, const std::string &out, std::size_t answerBytes)
{
    std::size_t sent = 0;
    std::size_t back = 0;
    std::string buffer(kReadChunk, '\0');
    const Clock::time_point deadline = Clock::now() + kStreamLimit;
    while (sent < out.size() || back < answerBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        if (ready.revents & POLLIN) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno != EAGAIN)
                return false;
            back += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
        }
        if (ready.revents & POLLOUT) {
            const ssize_t put =
                ::write(fd, out.data() + sent, std::min(kWriteChunk, out.size() - sent));
            if (put < 0 && errno != EAGAIN)
                return false;
            sent += static_cast<std::size_t>(std::max<ssize_t>(put, 0));
        }
        if (ready.revents & (POLLERR | POLLHUP))
            return false;
    }
    return true;
}

// What a flood of dumps has sent and had back, in bytes.
struct DumpCount
{
    std::size_t sent = 0;
    std::size_t back = 0;
    // The last bytes that came back, as long as the identification.
    std::string last;

    std::size_t dumps() const { return (sent + 1) / 2; }
    void took(const char *data, std::size_t size)
    {
        back += size;
        last.append(data, size);
        const std::size_t kept = sizeof kIdentification - 1;
        if (last.size() > kept)
            last.erase(0, last.size() - kept);
    }
};

// One wait on the line for it to take more of out, or to have more when reading, and what that
// allows. False when the line failed.
bool floodStep(int fd, std::string_view out, bool reading, Clock::time_point until,
               std::size_t &written, DumpCount &count, std::string &buffer)
{
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
    pollfd ready{fd, short((out.empty() ? 0 : POLLOUT) | (reading ? POLLIN : 0)), 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0)
        return errno == EINTR;
    if (ready.revents & POLLIN) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno != EAGAIN)
            return false;
        count.took(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    written = 0;
    if (ready.revents & POLLOUT) {
        const ssize_t put = ::write(fd, out.data(), out.size());
        if (put < 0 && errno != EAGAIN)
            return false;
        written = static_cast<std::size_t>(std::max<ssize_t>(put, 0));
    }
    return (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Sends dump commands for length, as fast as the line takes them, reading what comes back all
// along when reading.
bool floodDumps(int fd, std::chrono::milliseconds length, bool reading, DumpCount &count)
{
    std::string commands;
    while (commands.size() < kWriteChunk)
        commands += kDump;
    std::string buffer(kReadChunk, '\0');
    const Clock::time_point until = Clock::now() + length;
    while (Clock::now() < until) {
        // A command the line took half of is gone on with where it was cut.
        const std::string_view out = std::string_view(commands).substr(count.sent % 2);
        std::size_t written = 0;
        if (!floodStep(fd, out, reading, until, written, count, buffer))
            return false;
        count.sent += written;
    }
    return true;
}

// Makes the last command whole, asks for the identification and reads every answer that is
// still to come; true when they all came, the identification last.
bool finishFlood(int fd, DumpCount &count)
{
    std::string tail = count.sent % 2 ? std::string("\r") : std::string();
    tail += kAfterDumps;
    const std::size_t expected = count.dumps() * kDumpAnswer + (sizeof kIdentification - 1);
    std::string buffer(kReadChunk, '\0');
    const Clock::time_point until = Clock::now() + kStreamLimit;
    std::string_view out = tail;
    while ((!out.empty() || count.back < expected) && Clock::now() < until) {
        std::size_t written = 0;
        if (!floodStep(fd, out, true, until, written, count, buffer))
            return false;
        out.remove_prefix(written);
    }
    return count.back == expected && count.last == kIdentification;
}

// The emulator program, up and with its line open.
struct RunningSim
{
    ChildProcess child;
    int line = -1;

    ~RunningSim()
    {
        if (line >= 0)
            ::close(line);
    }

    bool start(const std::string &program, std::string &error)
    {
        if (!child.start(program, {}, error))
            return false;
        const std::optional<std::string> path = child.readLine(kStartLimit);
        line = path ? openLine(*path) : -1;
        if (line < 0)
            error = program + " did not serve a line that opens";
        return line >= 0;
    }
};

// Up and answering: from here on nothing should grow.
bool startAnswering(RunningSim &sim, const std::string &program, std::string &error)
{
    if (!sim.start(program, error))
        return false;
    if (!stream(sim.line, kRound, kAnswerPerRound)) {
        error = program + " did not answer";
        return false;
    }
    return true;
}

double mb(long kb)
{
    return double(kb) / kKbPerMb;
}

} // namespace

SimLongRunBench::SimLongRunBench(int runs, std::string simProgram)
    : runs_(runs), program_(std::move(simProgram))
{}

bool SimLongRunBench::measure()
{
    return measureCommands() && measureJunk() && measureDumpFlood();
}

bool SimLongRunBench::measureCommands()
{
    std::string half;
    for (int i = 0; i < kRounds / 2; ++i)
        half += kRound;
    const std::size_t halfAnswers = std::size_t(kRounds / 2) * kAnswerPerRound;
    for (int run = 0; run < runs_; ++run) {
        RunningSim sim;
        if (!startAnswering(sim, program_, error_))
            return false;
        const ProcessProbe probe(sim.child.pid());
        const std::optional<long> start = probe.residentKb();
        const Clock::time_point began = Clock::now();
        const bool firstHalf = stream(sim.line, half, halfAnswers);
        const std::optional<long> middle = probe.residentKb();
        const bool secondHalf = firstHalf && stream(sim.line, half, halfAnswers);
        const std::chrono::duration<double> took = Clock::now() - began;
        const std::optional<long> end = probe.residentKb();
        if (!secondHalf || !start || !middle || !end) {
            error_ = program_ + " did not answer a million commands";
            return false;
        }
        commandGrowthMb_.add(mb(*end - *start));
        secondHalfGrowthMb_.add(mb(*end - *middle));
        commandSeconds_.add(took.count());
    }
    return true;
}

bool SimLongRunBench::measureJunk()
{
    const std::string junk = std::string(kJunkBytes, kJunkByte) + kAfterJunk;
    for (int run = 0; run < runs_; ++run) {
        RunningSim sim;
        if (!sim.start(program_, error_))
            return false;
        const ProcessProbe probe(sim.child.pid());
        const std::optional<double> cpuBefore = probe.cpuSeconds();
        const std::optional<long> residentBefore = probe.residentKb();
        const bool answered = stream(sim.line, junk, kAnswerAfterJunk);
        const std::optional<double> cpuAfter = probe.cpuSeconds();
        const std::optional<long> residentAfter = probe.residentKb();
        if (!answered || !cpuBefore || !cpuAfter || !residentBefore || !residentAfter) {
            error_ = program_ + " did not answer after 40 MB without a CR";
            return false;
        }
        junkCpuSeconds_.add(*cpuAfter - *cpuBefore);
        junkGrowthMb_.add(mb(*residentAfter - *residentBefore));
    }
    return true;
}

bool SimLongRunBench::measureDumpFlood()
{
    const std::chrono::duration<double> floodSeconds = kDumpFlood;
    for (int run = 0; run < runs_; ++run) {
        RunningSim sim;
        if (!startAnswering(sim, program_, error_))
            return false;
        const ProcessProbe probe(sim.child.pid());
        const std::optional<long> start = probe.residentKb();
        DumpCount count;
        const bool read = floodDumps(sim.line, kDumpFlood, true, count);
        const std::optional<long> readPeak = probe.peakResidentKb();
        const std::size_t answeredWhileRead = count.back / kDumpAnswer;
        const bool unread = read && floodDumps(sim.line, kDumpFlood, false, count);
        const std::optional<long> unreadPeak = probe.peakResidentKb();
        const bool answered = unread && finishFlood(sim.line, count);
        ::close(sim.line);
        sim.line = -1;
        const std::optional<long> left = probe.residentKb();
        if (!answered || !start || !readPeak || !unreadPeak || !left) {
            error_ = program_ + " did not answer every dump of a flood, and then V CR";
            return false;
        }
        floodStartMb_.add(mb(*start));
        floodReadPeakMb_.add(mb(*readPeak));
        floodUnreadPeakMb_.add(mb(*unreadPeak));
        floodLeftMb_.add(mb(*left));
        floodDumpsPerSecond_.add(double(answeredWhileRead) / floodSeconds.count());
    }
    return true;
}

void SimLongRunBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("The emulator over a long run (zem-reader-sim, plain POSIX client)");
    table.add("resident memory growth over a million commands", "MB", commandGrowthMb_,
              T::allAtMost(kGrowthTargetMb, "< 10, every run"), kMbDecimals);
    table.add("same, over the second half of them", "MB", secondHalfGrowthMb_, T::reference(),
              kMbDecimals);
    table.add("wall time for the million commands and their answers", "s", commandSeconds_,
              T::reference(), kSecondsDecimals);
    table.add("CPU time taking 40 MB without a CR, then V CR", "s", junkCpuSeconds_,
              T::allAtMost(kJunkTargetSeconds, "< 1, every run"), kSecondsDecimals);
    table.add("resident memory growth over the 40 MB", "MB", junkGrowthMb_, T::reference(),
              kMbDecimals);
    table.add("resident memory before a flood of dump commands", "MB", floodStartMb_,
              T::reference(), kMbDecimals);
    table.add("peak resident memory, 5 s of dumps read as fast as they come", "MB",
              floodReadPeakMb_, T::allAtMost(kFloodTargetMb, "< 10, every run"), kMbDecimals);
    table.add("peak resident memory, then 5 s more of them with nothing read", "MB",
              floodUnreadPeakMb_, T::allAtMost(kFloodTargetMb, "< 10, every run"), kMbDecimals);
    table.add("resident memory once the client has read them all and left", "MB", floodLeftMb_,
              T::reference(), kMbDecimals);
    table.add("dumps answered per second while read", "1/s", floodDumpsPerSecond_, T::reference(),
              0);
}
