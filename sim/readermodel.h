#pragma once

#include "replyfaults.h"
#include "replyjitter.h"
#include "simmemory.h"
#include "simreply.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the emulated reader is, apart from its line: its memories, the card switch, the answers
// it gives of its own (with their delay and jitter, the memories that fail every read, and the
// commands that now and then go wrong), the hooks through which tests answer instead or watch,
// and the record of what came in.
//
// Every call may come from any thread; answer() and received() come from the line's thread, and
// the hooks are called there.
class ReaderModel
{
public:
    using Milliseconds = std::chrono::milliseconds;
    using Memory = SimMemory;
    using Fault = ReplyFaults::Fault;

    // Asked for every command first; no answer means the reader's own.
    using Responder = std::function<std::optional<SimReply>(const std::string &command)>;

    // A reply, how much later than the command its first step counts from (its jitter, and
    // its lateness when it is answered late), and whether it is the reader's own (or a
    // responder's).
    struct Answer
    {
        SimReply reply;
        ReplyJitter::Microseconds later{0};
        bool own = false;
    };

    static constexpr std::size_t kCard8Size = 256;
    static constexpr std::size_t kCard16Size = 8192;
    static constexpr std::size_t kIntEpromSize = 1024;
    static constexpr std::uint8_t kBlank = 0xFF;
    static constexpr std::size_t kDumpLength = 256;

    static constexpr char kGood = '\x05';
    static constexpr char kWriteFailed = '\x02';
    static constexpr char kReadFailed = '\x01';
    static constexpr char kNoCard = '\x06';

    // What is kept for received() and commands(): the latest, up to these amounts, so that an
    // emulator that runs for days does not grow.
    static constexpr std::size_t kKeptBytes = 512 * 1024;
    static constexpr std::size_t kKeptCommands = 50000;

    // With a jitter, each of the reader's own answers waits a draw of it on top of replyDelay;
    // a responder's replies keep the delays they were scripted with, so that a test that times
    // its own steps is not thrown off. A failing memory answers every read and dump with
    // kReadFailed (after kNoCard, for a card that is not there) and takes writes as ever.
    // With faults, each command the reader knows draws its fault: one that is dropped is
    // recorded and seen by the observers, and nothing else (no responder, no change, no
    // answer); one that is late has its answer, the reader's own or a responder's, go out that
    // much later.
    ReaderModel(std::string identification, bool cardInserted, Milliseconds replyDelay,
                std::optional<ReplyJitter> jitter = std::nullopt,
                std::set<Memory> failingMemories = {},
                ReplyFaults faults = ReplyFaults(ReplyFaults::Settings()));

    void setResponder(Responder responder);
    void setCardInserted(bool inserted);
    bool cardInserted() const;
    void setCommandObserver(std::function<void(const std::string &)> observer);
    void setWriteObserver(std::function<bool(Memory)> observer);
    // Called with each command and its fault (Fault::None for most), just after the command
    // observer.
    void setFaultObserver(std::function<void(const std::string &, Fault)> observer);
    // The commands the reader knew so far, and what their faults did.
    ReplyFaults::Counts faultCounts() const;

    std::vector<std::uint8_t> memory(Memory memory) const;
    void setMemory(Memory memory, const std::vector<std::uint8_t> &content);

    // Keeps bytes as they come in.
    void receive(const char *data, std::size_t size);
    // Keeps a framed command, and gives the reply to it: the responder's, or else the reader's
    // own, after the observers have seen it.
    Answer answer(const std::string &command);

    std::string received() const;
    std::vector<std::string> commands() const;
    void clearReceived();
    bool waitForCommands(std::size_t count, Milliseconds timeout) const;

private:
    // What a write changed, so that it can be undone.
    struct Written
    {
        Memory memory;
        std::size_t address;
        std::uint8_t previous;
    };

    SimReply ownReply(const std::string &command, std::optional<Written> &written);
    // The reader's own answer, after the write observer has kept or refused what it changed.
    Answer ownAnswer(const std::string &command, const std::function<bool(Memory)> &writeObserver);
    void record(const std::string &command);
    std::vector<std::uint8_t> &store(Memory memory);

    // Set at the start and never changed.
    const std::string identification_;
    const Milliseconds replyDelay_;
    const std::set<Memory> failingMemories_;

    // mutex_ guards everything below. commandsChanged_ is notified for commandCount_.
    mutable std::mutex mutex_;
    mutable std::condition_variable commandsChanged_;
    bool cardInserted_;
    // One draw for each of the reader's own answers that says something.
    std::optional<ReplyJitter> jitter_;
    // One draw for each command the reader knows.
    ReplyFaults faults_;
    Responder responder_;
    std::function<void(const std::string &)> observer_;
    std::function<bool(Memory)> writeObserver_;
    std::function<void(const std::string &, Fault)> faultObserver_;
    std::array<std::vector<std::uint8_t>, kSimMemoryCount> memories_;
    std::string received_;
    std::deque<std::string> commands_;
    std::size_t commandBytes_ = 0;
    std::size_t commandCount_ = 0;
};
