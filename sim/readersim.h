#pragma once

#include "commandframing.h"
#include "readermodel.h"
#include "replyfaults.h"
#include "replyjitter.h"
#include "simline.h"
#include "simmemory.h"
#include "simreply.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// An emulated smart-card reader/writer on a pseudo-terminal. It serves the device path that
// devicePath() names from a thread of its own: the identification, and write, read and dump
// for an 8-bit card, a 16-bit card and an internal memory. Tests can script its answers and read
// back the bytes it received lately. A client that does not read its answers holds it up once it
// owes kOwedLimit: it takes no more commands until the client reads.
//
// It puts together the line (SimLine), the framing of what comes in into commands
// (CommandFraming) and the reader that answers them (ReaderModel).
//
// start() and stop() belong to the thread that owns the emulator; everything else may be called
// from any thread while it runs.
class ReaderSim
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    using Memory = SimMemory;
    using Step = SimReply::Step;
    using Reply = SimReply;
    // Asked for every command first, on the emulator's thread; no answer means the reader's own.
    using Responder = ReaderModel::Responder;
    using Jitter = ReplyJitter::Range;
    using Faults = ReplyFaults::Settings;
    using Fault = ReplyFaults::Fault;
    using FaultCounts = ReplyFaults::Counts;

    struct Options
    {
        std::string identification = "ZEM SIM READER 1.0";
        bool cardInserted = true;
        Milliseconds replyDelay{0};
        // Each of the reader's own answers waits a further delay drawn from this range, to the
        // microsecond. A responder's replies keep the delays they were scripted with.
        std::optional<Jitter> replyJitter;
        // Commands that now and then go wrong: never answered, answered late, or none answered
        // after so many, as on a reader that is wearing out (ReplyFaults). A dropped command is
        // recorded and nothing else: no responder is asked, no memory changes. A late one has
        // its answer, the reader's own or a responder's, go out that much later.
        Faults faults;
        // Makes the draws of the jitter and of the faults the same from run to run; without it
        // they differ. Nothing to draw without replyJitter or a rate in faults.
        std::optional<std::uint64_t> seed;
        // Every read and dump of these memories is answered kReadFailed, as by a reader with a
        // broken slot or memory; their writes are answered as ever, and a card that is not
        // inserted is still answered kNoCard first.
        std::set<Memory> failingMemories;
        // 0: bytes go at once; otherwise each byte takes as long as on a line at this speed.
        int baud = 0;
        // When set, the line is also served under this name, a link that goes away with the
        // line, the way a /dev/serial/by-id name goes when an adapter is pulled. Only a link of
        // ours left behind by an emulator that was killed is replaced; anything else there
        // makes start() fail.
        std::string linkPath;
    };

    static constexpr std::size_t kCard8Size = ReaderModel::kCard8Size;
    static constexpr std::size_t kCard16Size = ReaderModel::kCard16Size;
    static constexpr std::size_t kIntEpromSize = ReaderModel::kIntEpromSize;
    static constexpr std::uint8_t kBlank = ReaderModel::kBlank;
    static constexpr std::size_t kDumpLength = ReaderModel::kDumpLength;

    static constexpr char kGood = ReaderModel::kGood;
    static constexpr char kWriteFailed = ReaderModel::kWriteFailed;
    static constexpr char kReadFailed = ReaderModel::kReadFailed;
    static constexpr char kNoCard = ReaderModel::kNoCard;

    static constexpr std::size_t kKeptBytes = ReaderModel::kKeptBytes;
    static constexpr std::size_t kKeptCommands = ReaderModel::kKeptCommands;
    static constexpr std::size_t kLongestCommand = CommandFraming::kLongestCommand;
    // Once it owes the client this much of its own answers (SimLine::kOwedLimit), it takes no
    // more commands until the client has read enough of them. A responder's replies go out as
    // scripted and do not count.
    static constexpr std::size_t kOwedLimit = SimLine::kOwedLimit;

    ReaderSim();
    explicit ReaderSim(Options options);
    ~ReaderSim();
    ReaderSim(const ReaderSim &) = delete;
    ReaderSim &operator=(const ReaderSim &) = delete;

    // Opens the pseudo-terminal and starts serving it. False, with the reason, when that fails.
    bool start(std::string *error = nullptr);
    // Stops serving and closes the line; safe to call more than once.
    void stop();

    // The name to open the line by: the link when there is one, else the pseudo-terminal.
    std::string devicePath() const;
    // The pseudo-terminal itself.
    std::string ptyPath() const;

    void setResponder(Responder responder);
    void setCardInserted(bool inserted);
    bool cardInserted() const;

    // The bytes received since the start or the last clearReceived(), in order, and the
    // commands framed from them: all of them, or the latest kKeptBytes bytes and the latest
    // kKeptCommands commands (of at most kKeptBytes bytes together) when more came in.
    std::string received() const;
    std::vector<std::string> commands() const;
    void clearReceived();
    // Waits until at least count commands have come in since the start or the last
    // clearReceived(), or the time is up.
    bool waitForCommands(std::size_t count, Milliseconds timeout) const;

    // How many bytes have gone out on the line so far.
    std::size_t bytesSent() const;

    // The line goes away now, as if the reader were unplugged.
    void closeLine();
    bool lineClosed() const;

    // Calls inspect with the emulator's own descriptor of the pseudo-terminal (-1 once the line
    // is closed); until it returns, the line stays as it is, so the number cannot be closed or
    // reused under it. inspect must not call the emulator.
    void inspectLine(const std::function<void(int ownDescriptor)> &inspect) const;

    std::vector<std::uint8_t> memory(Memory memory) const;
    void setMemory(Memory memory, const std::vector<std::uint8_t> &content);

    // Called with each command as it is framed, on the emulator's thread.
    void setCommandObserver(std::function<void(const std::string &)> observer);

    // Called after the reader's own answer to a write command has changed a memory, on the
    // emulator's thread and before the answer goes out: what is kept there is kept before the
    // program hears "written". It returns whether the change was kept; when it was not, the
    // memory gets its old byte back and the write is answered as failed.
    void setWriteObserver(std::function<bool(Memory)> observer);

    // Called with each command as it is framed and the fault drawn for it (Fault::None for
    // most, and for every command without faults), on the emulator's thread, just after the
    // command observer.
    void setFaultObserver(std::function<void(const std::string &command, Fault fault)> observer);
    // What the faults have done so far: the commands the reader knew (garbage is not counted),
    // and how many of them were not answered and how many were answered late.
    FaultCounts faultCounts() const;

private:
    // On the line's thread.
    void bytesIn(const char *data, std::size_t size, Clock::time_point now);
    // What framing hands each command to that came in at now.
    CommandFraming::Take answerer(Clock::time_point now);
    // Whether framing may hand on another command: not while the line owes all it may.
    CommandFraming::Room room();
    void answer(const std::string &command, Clock::time_point now);

    ReaderModel model_;
    // The line's thread's alone.
    CommandFraming framing_;
    // Last, so that it goes first: its thread calls into the others until it is stopped.
    SimLine line_;
};
