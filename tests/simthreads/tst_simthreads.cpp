// The emulator's cross-thread calls, made from other threads while it serves its line: start and
// stop, closing the line, swapping hooks, reading and clearing the records and the faults'
// counts, counting the program's descriptors. Plain C++ with no Qt, so that ThreadSanitizer sees
// only our code
// (./dev test --tsan); in the ordinary build it checks the same results.

#include "lineopencount.h"
#include "readersim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Reply = ReaderSim::Reply;

// Generous: ThreadSanitizer slows everything down, and the machine is shared.
constexpr std::chrono::milliseconds kReplyTimeout = 10s;
constexpr int kRounds = 200;
constexpr int kRestarts = 20;
constexpr char kIdentify[] = "V\r";
constexpr char kDefaultAnswer[] = "ZEM SIM READER 1.0\r";
constexpr char kDump[] = "-\r";
// More dumps than the emulator may owe the answers of: it holds the rest back.
constexpr std::size_t kHeldDumps = ReaderSim::kOwedLimit / ReaderSim::kDumpLength * 3 / 2;
constexpr std::size_t kDrainPiece = 64 * 1024;

std::atomic<int> failures{0};

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::cerr << __FILE__ << ":" << __LINE__ << ": failed: " #condition "\n";              \
            ++failures;                                                                            \
            return;                                                                                \
        }                                                                                          \
    } while (false)

// A client on the line with plain POSIX calls, as a serial program would have it.
class Client
{
public:
    explicit Client(const std::string &path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Sends command and collects the answer up to its CR, or nothing when none comes.
    std::string exchange(const std::string &command)
    {
        if (::write(fd_, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            return std::string();
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
        while (answer.empty() || answer.back() != '\r') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fds = {fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fds, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[64];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        return answer;
    }

    // Sends bytes whole, reading nothing.
    bool send(const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (put <= 0)
                return false;
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    // Reads exactly count bytes, or false when they do not come in time.
    bool drain(std::size_t count)
    {
        std::vector<char> buffer(kDrainPiece);
        const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
        while (count > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fds = {fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fds, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t got = ::read(fd_, buffer.data(), std::min(buffer.size(), count));
            if (got <= 0)
                return false;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// Started and stopped again and again while a client talks and another thread closes the line:
// stop() must never close the wake-up under a closeLine() still using it.
void startStopAgainstCloseLine()
{
    for (int restart = 0; restart < kRestarts; ++restart) {
        ReaderSim sim;
        std::string error;
        CHECK(sim.start(&error));
        std::atomic<bool> done{false};
        std::thread closer([&] {
            while (!done)
                sim.closeLine();
        });
        {
            Client client(sim.devicePath());
            // The line may already be gone: the answer, if any, is the emulator's own.
            if (client.isOpen()) {
                const std::string answer = client.exchange(kIdentify);
                CHECK(answer.empty() || answer == kDefaultAnswer);
            }
        }
        sim.stop();
        done = true;
        closer.join();
        CHECK(sim.lineClosed());
    }
}

// Hooks set and cleared from another thread while commands come in; each hook runs on the
// emulator's thread.
void hooksSwappedWhileServing()
{
    ReaderSim sim;
    CHECK(sim.start());
    std::mutex seenLock;
    std::vector<std::string> observed;
    std::atomic<int> writes{0};
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (bool on = true; !done; on = !on) {
            if (on) {
                sim.setResponder([](const std::string &command) -> std::optional<Reply> {
                    if (command == kIdentify)
                        return Reply::bytes("OTHER\r");
                    return std::nullopt;
                });
                sim.setCommandObserver([&](const std::string &command) {
                    const std::lock_guard<std::mutex> lock(seenLock);
                    observed.push_back(command);
                });
                sim.setWriteObserver([&](ReaderSim::Memory) {
                    ++writes;
                    return true;
                });
            } else {
                sim.setResponder(nullptr);
                sim.setCommandObserver(nullptr);
                sim.setWriteObserver(nullptr);
            }
            sim.setCardInserted(on);
        }
    });
    Client client(sim.devicePath());
    CHECK(client.isOpen());
    for (int round = 0; round < kRounds; ++round) {
        const std::string answer = client.exchange(kIdentify);
        CHECK(answer == kDefaultAnswer || answer == "OTHER\r");
    }
    done = true;
    swapper.join();
    sim.stop();
    const std::lock_guard<std::mutex> lock(seenLock);
    for (const std::string &command : observed)
        CHECK(command == kIdentify);
}

// The records read, waited on and cleared from other threads while commands come in.
void recordsReadWhileServing()
{
    ReaderSim sim;
    CHECK(sim.start());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string received = sim.received();
            CHECK(received.size() <= ReaderSim::kKeptBytes);
            for (const std::string &command : sim.commands())
                CHECK(command == kIdentify);
            sim.waitForCommands(1, 1ms);
            sim.bytesSent();
            (void)sim.memory(ReaderSim::Memory::Card8);
        }
    });
    std::thread clearer([&] {
        while (!done)
            sim.clearReceived();
    });
    Client client(sim.devicePath());
    CHECK(client.isOpen());
    for (int round = 0; round < kRounds; ++round)
        CHECK(client.exchange(kIdentify) == kDefaultAnswer);
    done = true;
    reader.join();
    clearer.join();

    sim.clearReceived();
    CHECK(client.exchange(kIdentify) == kDefaultAnswer);
    CHECK(sim.waitForCommands(1, kReplyTimeout));
    CHECK(sim.received() == kIdentify);
    CHECK(sim.commands() == std::vector<std::string>{kIdentify});
    sim.stop();
}

// The count of the program's descriptors stays exact while the line is closed under it and the
// emulator's own descriptor number is given back to the system.
void openCountWhileTheLineCloses()
{
    for (int restart = 0; restart < kRestarts; ++restart) {
        ReaderSim sim;
        CHECK(sim.start());
        CHECK(openCountInProcess(sim) == 0);
        Client client(sim.ptyPath());
        CHECK(client.isOpen());
        std::atomic<bool> done{false};
        std::atomic<bool> wrong{false};
        std::thread counter([&] {
            while (!done) {
                if (openCountInProcess(sim) != 1)
                    wrong = true;
            }
        });
        sim.closeLine();
        // Numbers the emulator gave back are taken again at once, by descriptors of no line.
        for (int round = 0; round < kRounds && !sim.lineClosed(); ++round) {
            const int other = ::open("/dev/null", O_RDONLY);
            if (other >= 0)
                ::close(other);
        }
        done = true;
        counter.join();
        CHECK(!wrong);
        CHECK(openCountInProcess(sim) == 1);
        sim.stop();
    }
}

// A client that sends more dumps than the emulator may owe and reads nothing holds it up, with
// the rest of the commands waiting in the line; meanwhile another thread reads its records.
// Then the client reads every answer, or the line is closed, or the emulator stopped, while it
// holds them.
void heldCommandsAgainstOtherThreads()
{
    enum class End { ReadEverything, CloseLine, Stop, kEnds };
    const int ends = static_cast<int>(End::kEnds);
    for (int restart = 0; restart < kRestarts; ++restart) {
        const End end = static_cast<End>(restart % ends);
        ReaderSim sim;
        CHECK(sim.start());
        Client client(sim.devicePath());
        CHECK(client.isOpen());
        std::string dumps;
        for (std::size_t i = 0; i < kHeldDumps; ++i)
            dumps += kDump;
        std::atomic<bool> done{false};
        std::atomic<bool> wrong{false};
        std::thread reader([&] {
            while (!done) {
                if (sim.received().size() > ReaderSim::kKeptBytes)
                    wrong = true;
                for (const std::string &command : sim.commands()) {
                    if (command != kDump)
                        wrong = true;
                }
                sim.waitForCommands(kHeldDumps, 1ms);
                sim.bytesSent();
            }
        });
        const bool sent = client.send(dumps);
        bool ended = sent && sim.waitForCommands(1, kReplyTimeout);
        switch (end) {
        case End::ReadEverything:
            ended = ended && client.drain(kHeldDumps * ReaderSim::kDumpLength) &&
                    sim.waitForCommands(kHeldDumps, kReplyTimeout);
            break;
        case End::CloseLine:
            sim.closeLine();
            break;
        case End::Stop:
        case End::kEnds:
            break;
        }
        sim.stop();
        done = true;
        reader.join();
        CHECK(ended);
        CHECK(!wrong);
        CHECK(sim.lineClosed());
    }
}

// The faults' counts read, and their observer swapped, from another thread while commands come
// in: the counts only grow, and end as the faults' own draws say.
void faultsCountedWhileServing()
{
    constexpr std::uint64_t kSeed = 5;
    ReaderSim::Options options;
    options.faults.failRate = 0.25;
    options.faults.slowRate = 0.25;
    options.faults.slow = 1ms;
    options.seed = kSeed;
    ReaderSim sim(options);
    CHECK(sim.start());
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::atomic<int> observed{0};
    std::thread watcher([&] {
        ReaderSim::FaultCounts last;
        for (bool on = true; !done; on = !on) {
            const ReaderSim::FaultCounts counts = sim.faultCounts();
            if (counts.commands < last.commands || counts.dropped < last.dropped ||
                counts.late < last.late || counts.dropped + counts.late > counts.commands)
                wrong = true;
            last = counts;
            if (on) {
                sim.setFaultObserver([&](const std::string &command, ReaderSim::Fault) {
                    if (command != kIdentify)
                        wrong = true;
                    ++observed;
                });
            } else {
                sim.setFaultObserver(nullptr);
            }
        }
    });
    Client client(sim.devicePath());
    CHECK(client.isOpen());
    ReplyFaults expected(options.faults, kSeed);
    for (int round = 0; round < kRounds; ++round) {
        // A dropped command has no answer to wait for: the next answer is the next command's.
        if (expected.next() == ReaderSim::Fault::Dropped)
            CHECK(client.send(kIdentify));
        else
            CHECK(client.exchange(kIdentify) == kDefaultAnswer);
    }
    done = true;
    watcher.join();
    sim.stop();
    CHECK(!wrong);
    CHECK(observed <= kRounds);
    const ReaderSim::FaultCounts counts = sim.faultCounts();
    CHECK(counts.commands == expected.counts().commands);
    CHECK(counts.dropped == expected.counts().dropped);
    CHECK(counts.late == expected.counts().late);
    CHECK(counts.dropped > 0 && counts.late > 0);
}

} // namespace

int main()
{
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"startStopAgainstCloseLine", startStopAgainstCloseLine},
        {"hooksSwappedWhileServing", hooksSwappedWhileServing},
        {"recordsReadWhileServing", recordsReadWhileServing},
        {"openCountWhileTheLineCloses", openCountWhileTheLineCloses},
        {"heldCommandsAgainstOtherThreads", heldCommandsAgainstOtherThreads},
        {"faultsCountedWhileServing", faultsCountedWhileServing},
    };
    for (const auto &[name, run] : cases) {
        const int before = failures;
        run();
        std::cout << (failures == before ? "PASS   : " : "FAIL!  : ") << name << std::endl;
    }
    return failures == 0 ? 0 : 1;
}
