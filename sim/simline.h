#pragma once

#include "simreply.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The emulated reader's end of a pseudo-terminal: it opens the line (and the link to it, when
// there is one), serves it from a thread of its own, paces what goes out at the line's speed
// and takes it away again. What comes in is handed on as it is; what it means is not its
// business.
//
// What it owes the client is bounded: once the replies not yet taken by the line come to
// kOwedLimit, it takes nothing more in until the client has read enough of them, as a reader
// whose buffer is full. What the client sends meanwhile waits in the pseudo-terminal, whose
// own buffer then fills and holds up the client's writes. A reply sent as exempt goes out
// whatever the line owes, and does not count.
//
// start() and stop() belong to the thread that owns the line; send(), bytePeriod() and
// hasRoom() to the line's thread (the handlers run there); everything else may be called from
// any thread.
class SimLine
{
public:
    using Clock = std::chrono::steady_clock;

    // Called on the line's thread with none of the line's locks held.
    struct Handlers
    {
        // Bytes as they came in from the program.
        std::function<void(const char *data, std::size_t size, Clock::time_point now)> received;
        // When the handler next wants passed() called by itself, with no byte coming in.
        std::function<std::optional<Clock::time_point>()> deadline;
        std::function<void(Clock::time_point now)> passed;
        // The line has room for replies again after it had none: what was held back for want
        // of it may go on.
        std::function<void(Clock::time_point now)> roomAgain;
    };

    // How much the line may owe the client before it takes nothing more in: the counted replies
    // that are due or waiting for their time, each piece with what keeping it costs (a paced
    // line keeps every byte apart). Thousands of dumps, far more than any client that reads its
    // answers leaves unread, so none of them is ever held up; and small enough that a client
    // that never reads costs the emulator no more than this.
    static constexpr std::size_t kOwedLimit = 1024 * 1024;

    // baud 0: bytes go at once; otherwise each byte takes as long as on a line at this speed.
    // linkPath, when set: the line is also served under this name, a link that goes away with
    // the line, the way a /dev/serial/by-id name goes when an adapter is pulled. Only a link of
    // ours left behind by an emulator that was killed is replaced; anything else there makes
    // start() fail.
    SimLine(std::string linkPath, int baud, Handlers handlers);
    ~SimLine();
    SimLine(const SimLine &) = delete;
    SimLine &operator=(const SimLine &) = delete;

    // False, with the reason, when the pseudo-terminal, its watch or the link cannot be made.
    bool start(std::string *error = nullptr);
    // Joins the line's thread and closes what is still open; a second call finds nothing to do.
    void stop();

    // The link when there is one, else the pseudo-terminal.
    std::string devicePath() const;
    std::string ptyPath() const;

    // The line goes away now, as if the reader were unplugged.
    void close();
    bool closed() const;
    std::size_t bytesSent() const;
    // Calls inspect with the line's own descriptor of the slave side (-1 once the line is
    // closed); until it returns, the line stays as it is. inspect must not call the line.
    void inspect(const std::function<void(int ownDescriptor)> &inspect) const;

    // Whether a reply counts towards kOwedLimit.
    enum class Owed { Counted, Exempt };

    // Puts the reply's steps on the line, the first due at start (and, on a paced line, each
    // byte once the one before it has gone).
    void send(const SimReply &reply, Clock::time_point start, Owed owed);
    // How long one byte takes on the line; zero when it is not paced.
    Clock::duration bytePeriod() const;
    // False from the moment what the line owes comes to kOwedLimit until roomAgain is called.
    bool hasRoom() const;

private:
    struct Chunk
    {
        Clock::time_point due;
        std::string bytes;
        bool closeAfter = false;
        Owed owed = Owed::Counted;
    };

    void run();
    void readWatch();
    void wake();
    // What keeping the chunk costs, as kOwedLimit counts it.
    static std::size_t costOf(const Chunk &chunk);
    void queue(Chunk chunk);
    void writeDue(Clock::time_point now);
    void dropFront();
    void dropOutput();
    void shut();
    std::optional<Clock::time_point> nextDeadline() const;

    // Set before the thread starts and left alone while it runs.
    const std::string linkPath_;
    const int baud_;
    const Handlers handlers_;
    std::string path_;
    // The line's thread, started and joined by the owning thread alone.
    std::thread thread_;
    // The read end belongs to the line's thread; the write end is written and closed under
    // mutex_ only, so that stop() never closes it under a close() from another thread.
    int wake_[2] = {-1, -1};

    // mutex_ guards: running_, stopping_, closeRequested_, closed_, slave_ and wake_[1]. sent_ is
    // atomic and needs no lock.
    mutable std::mutex mutex_;
    bool running_ = false;
    bool stopping_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
    // The line's own open slave side, which keeps the line up between the program's opens.
    int slave_ = -1;
    std::atomic<std::size_t> sent_{0};

    // Owned by the line's thread while it runs, and by the owning thread before start() and
    // after stop().
    int master_ = -1;
    // Opens and closes of the pseudo-terminal by anyone, to learn when the last client is gone.
    int watch_ = -1;
    int clients_ = 0;
    std::deque<Chunk> output_;
    // What output_ costs, as kOwedLimit counts it.
    std::size_t owed_ = 0;
    // owed_ came to kOwedLimit, and roomAgain has not been called since.
    bool full_ = false;
    Clock::time_point lineFreeAt_{};
};
