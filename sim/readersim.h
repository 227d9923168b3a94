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
// back every byte it received.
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
        // line, the way a /dev/serial/by-id name goes when an adapter is pulled.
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

    // Every byte received so far, in order, and the commands framed from them.
    std::string received() const;
    std::vector<std::string> commands() const;
    void clearReceived();
    // Waits until at least count commands have come in, or the time is up.
    bool waitForCommands(std::size_t count, Milliseconds timeout) const;

    // How many bytes have gone out on the line so far.
    std::size_t bytesSent() const;

    // The line goes away now, as if the reader were unplugged.
    void closeLine();
    bool lineClosed() const;

    // How many descriptors of this process other than the emulator's own have the line open.
    int openCountInProcess() const;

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

    Options options_;
    std::thread thread_;
    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;

    mutable std::mutex mutex_;
    mutable std::condition_variable commandsChanged_;
    bool stopping_ = false;
    bool closeRequested_ = false;
    bool lineClosed_ = false;
    Responder responder_;
    std::function<void(const std::string &)> observer_;
    std::function<bool(Memory)> writeObserver_;
    std::string received_;
    std::atomic<std::size_t> sent_{0};
    std::vector<std::string> commands_;
    std::array<std::vector<std::uint8_t>, 3> memories_;

    // Owned by the emulator's thread.
    std::string pending_;
    std::optional<Clock::time_point> settleDeadline_;
    std::deque<Chunk> output_;
    Clock::time_point lineFreeAt_{};
};
