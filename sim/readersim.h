#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// An emulated smart-card reader/writer on a pseudo-terminal. It serves the device path that
// devicePath() names from a thread of its own: the identification, and write, read and dump
// for an 8-bit card, a 16-bit card and an internal memory. Tests can script its answers and read
// back the bytes it received lately.
//
// start() and stop() belong to the thread that owns the emulator; everything else may be called
// from any thread while it runs.
class ReaderSim
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    enum class Memory { Card8, Card16, IntEprom };

    // A piece of an answer: these bytes, sent after this delay (counted from the previous piece,
    // or from the command for the first).
    struct Step
    {
        Milliseconds delay{0};
        std::string bytes;
    };

    // What the reader does with one command. No steps: it stays silent. closeLine: after the
    // steps, the line goes away as if the reader were unplugged.
    struct Reply
    {
        std::vector<Step> steps;
        bool closeLine = false;

        static Reply bytes(std::string bytes, Milliseconds delay = Milliseconds(0));
        static Reply silence();
        Reply &then(std::string bytes, Milliseconds delay = Milliseconds(0));
        // After the steps so far and this delay, the line goes away.
        Reply &thenHangUp(Milliseconds delay = Milliseconds(0));
    };

    // Asked for every command first, on the emulator's thread; no answer means the reader's own.
    using Responder = std::function<std::optional<Reply>(const std::string &command)>;

    struct Options
    {
        std::string identification = "ZEM SIM READER 1.0";
        bool cardInserted = true;
        Milliseconds replyDelay{0};
        // 0: bytes go at once; otherwise each byte takes as long as on a line at this speed.
        int baud = 0;
        // When set, the line is also served under this name, a link that goes away with the
        // line, the way a /dev/serial/by-id name goes when an adapter is pulled. Only a link of
        // ours left behind by an emulator that was killed is replaced; anything else there
        // makes start() fail.
        std::string linkPath;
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
    // No command is anywhere near this long: a run of bytes without a CR beyond it is junk,
    // framed as its first kLongestCommand bytes and its CR, the rest dropped as it comes in.
    static constexpr std::size_t kLongestCommand = 1024;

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

private:
    struct Chunk
    {
        Clock::time_point due;
        std::string bytes;
        bool closeAfter = false;
    };

    void run();
    void readWatch();
    void record(const std::string &command);
    void wake();
    std::size_t commandLength(std::size_t at, Clock::time_point now, bool settled);
    void handleInput(const char *data, std::size_t size, Clock::time_point now);
    void frameCommands(Clock::time_point now, bool settled);
    // What a write changed, so that it can be undone.
    struct Written
    {
        Memory memory;
        std::size_t address;
        std::uint8_t previous;
    };

    void answer(const std::string &command, Clock::time_point now);
    Reply defaultReply(const std::string &command, std::optional<Written> &written);
    void schedule(const Reply &reply, Clock::time_point start);
    void writeDue(Clock::time_point now);
    void shutLine();
    std::optional<Clock::time_point> nextDeadline() const;
    std::vector<std::uint8_t> &store(Memory memory);
    Clock::duration bytePeriod() const;

    // Set before the thread starts and left alone while it runs (cardInserted aside, which
    // mutex_ guards).
    Options options_;
    std::string path_;
    // The emulator's thread, started and joined by the owning thread alone.
    std::thread thread_;
    // The read end belongs to the emulator's thread; the write end is written and closed under
    // mutex_ only, so that stop() never closes it under a closeLine() from another thread.
    int wake_[2] = {-1, -1};

    // mutex_ guards: running_, stopping_, closeRequested_, lineClosed_, slave_, responder_,
    // observer_, writeObserver_, options_.cardInserted, memories_, the records (received_,
    // commands_, commandBytes_, commandCount_) and wake_[1]. commandsChanged_ is notified for
    // commandCount_. sent_ is atomic and needs no lock.
    mutable std::mutex mutex_;
    mutable std::condition_variable commandsChanged_;
    bool running_ = false;
    bool stopping_ = false;
    bool closeRequested_ = false;
    bool lineClosed_ = false;
    // The emulator's own open slave side, which keeps the line up between the program's opens.
    int slave_ = -1;
    Responder responder_;
    std::function<void(const std::string &)> observer_;
    std::function<bool(Memory)> writeObserver_;
    std::string received_;
    std::deque<std::string> commands_;
    std::size_t commandBytes_ = 0;
    std::size_t commandCount_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::array<std::vector<std::uint8_t>, 3> memories_;

    // Owned by the emulator's thread while it runs, and by the owning thread before start() and
    // after stop().
    int master_ = -1;
    // Opens and closes of the pseudo-terminal by anyone, to learn when the last client is gone.
    int watch_ = -1;
    int clients_ = 0;
    std::string pending_;
    // How far into pending_ the current command is known to hold no CR.
    std::size_t scanned_ = 0;
    // The current command ran past kLongestCommand: its bytes are dropped up to its CR.
    bool dropping_ = false;
    std::optional<Clock::time_point> settleDeadline_;
    std::deque<Chunk> output_;
    Clock::time_point lineFreeAt_{};
};
