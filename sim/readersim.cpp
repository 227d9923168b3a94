#include "readersim.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kCr = '\r';
constexpr char kIdentify = 'V';
constexpr int kAddressDigits = 4;
constexpr int kLongAddressDigits = 5;
constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr std::size_t kReadChunk = 4096;
// Room for many open and close events at once; each is a bare struct, since a watch on one file
// carries no name.
constexpr std::size_t kWatchEvents = 64;
// A write of a digit to an address of four digits looks like the start of one with five digits;
// the next byte tells them apart, and this is how long to wait for it.
constexpr std::chrono::milliseconds kSettle{5};

struct Letters
{
    ReaderSim::Memory memory;
    char write;
    char read;
    char dump;
    bool removable;
};

constexpr Letters kLetters[] = {
    {ReaderSim::Memory::Card8, 'y', 'x', '-', true},
    {ReaderSim::Memory::Card16, 'w', 'r', '=', true},
    {ReaderSim::Memory::IntEprom, 'W', 'R', '+', false},
};

enum class Kind { None, Write, Read, Dump };

struct Decoded
{
    Kind kind = Kind::None;
    const Letters *letters = nullptr;
};

Decoded decode(char letter)
{
    for (const Letters &entry : kLetters) {
        if (letter == entry.write)
            return {Kind::Write, &entry};
        if (letter == entry.read)
            return {Kind::Read, &entry};
        if (letter == entry.dump)
            return {Kind::Dump, &entry};
    }
    return {};
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(const std::string &text, std::size_t from, std::size_t count)
{
    if (text.size() < from + count)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count), isDigit);
}

std::size_t memoryIndex(ReaderSim::Memory memory)
{
    return static_cast<std::size_t>(memory);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool setFlags(int fd)
{
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 &&
           ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

// Where the link at path points, or nothing when it is no link.
std::optional<std::string> linkTarget(const std::string &path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// A link to a pseudo-terminal that is gone: what an emulator that was killed leaves behind.
bool isStaleLink(const std::string &path)
{
    static const std::string kPtyFolder = "/dev/pts/";
    const std::optional<std::string> target = linkTarget(path);
    return target && target->rfind(kPtyFolder, 0) == 0 && ::access(target->c_str(), F_OK) != 0 &&
           errno == ENOENT;
}

} // namespace

ReaderSim::Reply ReaderSim::Reply::bytes(std::string bytes, Milliseconds delay)
{
    Reply reply;
    reply.steps.push_back({delay, std::move(bytes)});
    return reply;
}

ReaderSim::Reply ReaderSim::Reply::silence()
{
    return Reply();
}

ReaderSim::Reply &ReaderSim::Reply::thenHangUp(Milliseconds delay)
{
    steps.push_back({delay, std::string()});
    closeLine = true;
    return *this;
}

ReaderSim::Reply &ReaderSim::Reply::then(std::string bytes, Milliseconds delay)
{
    steps.push_back({delay, std::move(bytes)});
    return *this;
}

ReaderSim::ReaderSim() : ReaderSim(Options()) {}

ReaderSim::ReaderSim(Options options) : options_(std::move(options))
{
    memories_[memoryIndex(Memory::Card8)].assign(kCard8Size, kBlank);
    memories_[memoryIndex(Memory::Card16)].assign(kCard16Size, kBlank);
    memories_[memoryIndex(Memory::IntEprom)].assign(kIntEpromSize, kBlank);
}

ReaderSim::~ReaderSim()
{
    stop();
}

bool ReaderSim::start(std::string *error)
{
    if (thread_.joinable())
        return true;
    int slave = -1;
    auto failWith = [&](const std::string &message) {
        if (error)
            *error = message;
        closeFd(master_);
        closeFd(slave);
        closeFd(watch_);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
        return false;
    };
    auto fail = [&](const std::string &what) {
        return failWith(what + ": " + std::strerror(errno));
    };

    char name[PATH_MAX] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        return fail("openpty");
    path_ = name;

    // Raw, so that nothing the program sends is echoed back or changed between its opens.
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0)
        return fail("tcsetattr");
    // The slave side stays open for the emulator's whole life: with no slave open at all, the
    // master side would see hang-ups every time the program closes the port.
    if (::fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 || !setFlags(master_))
        return fail("fcntl");

    // Holding the slave side keeps the terminal, and with it the exclusive mode a client sets
    // (TIOCEXCL), after the client is gone. A client that is killed never clears it, and every
    // later unprivileged open would be refused as busy. The kernel reports every open and close
    // of the device, a killed process's too, so the mode is cleared once the last client has
    // closed it. No open of ours comes before the watch, so the count starts at zero.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0)
        return fail("inotify_init1");
    if (::inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0)
        return fail(std::string("inotify_add_watch ") + name);
    clients_ = 0;

    if (::pipe(wake_) != 0)
        return fail("pipe");
    if (!setFlags(wake_[0]) || !setFlags(wake_[1]))
        return fail("fcntl");

    if (!options_.linkPath.empty()) {
        const std::string &link = options_.linkPath;
        if (isStaleLink(link))
            ::unlink(link.c_str());
        // Anything else there may be someone's file, and is never replaced.
        if (::symlink(name, link.c_str()) != 0) {
            if (errno == EEXIST)
                return failWith(link +
                                " is there already, and is not a link to a line that is gone");
            return fail("symlink " + link);
        }
    }

    {
        const std::lock_guard<std::mutex> lock(mutex_);
        slave_ = slave;
        running_ = true;
        stopping_ = false;
        closeRequested_ = false;
        lineClosed_ = false;
    }
    thread_ = std::thread(&ReaderSim::run, this);
    return true;
}

void ReaderSim::stop()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            wake();
        }
        thread_.join();
    }
    shutLine();
    const std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void ReaderSim::wake()
{
    if (wake_[1] < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up the thread has yet to read.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

std::string ReaderSim::devicePath() const
{
    return options_.linkPath.empty() ? path_ : options_.linkPath;
}

std::string ReaderSim::ptyPath() const
{
    return path_;
}

void ReaderSim::setResponder(Responder responder)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void ReaderSim::setCommandObserver(std::function<void(const std::string &)> observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void ReaderSim::setWriteObserver(std::function<bool(Memory)> observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writeObserver_ = std::move(observer);
}

void ReaderSim::setCardInserted(bool inserted)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    options_.cardInserted = inserted;
}

bool ReaderSim::cardInserted() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return options_.cardInserted;
}

std::string ReaderSim::received() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_.substr(received_.size() - std::min(received_.size(), kKeptBytes));
}

std::vector<std::string> ReaderSim::commands() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::string>(commands_.begin(), commands_.end());
}

void ReaderSim::clearReceived()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    commands_.clear();
    commandBytes_ = 0;
    commandCount_ = 0;
}

bool ReaderSim::waitForCommands(std::size_t count, Milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return commandsChanged_.wait_for(lock, timeout, [&] { return commandCount_ >= count; });
}

void ReaderSim::closeLine()
{
    // Not running, there is no line to close: stop() has closed it, or start() has yet to
    // open it.
    const std::lock_guard<std::mutex> lock(mutex_);
    closeRequested_ = true;
    if (running_)
        wake();
}

std::size_t ReaderSim::bytesSent() const
{
    return sent_;
}

bool ReaderSim::lineClosed() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lineClosed_;
}

void ReaderSim::inspectLine(const std::function<void(int ownDescriptor)> &inspect) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    inspect(slave_);
}

std::vector<std::uint8_t> ReaderSim::memory(Memory memory) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return memories_[memoryIndex(memory)];
}

void ReaderSim::setMemory(Memory memory, const std::vector<std::uint8_t> &content)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> &target = memories_[memoryIndex(memory)];
    std::copy_n(content.begin(), std::min(content.size(), target.size()), target.begin());
}

std::vector<std::uint8_t> &ReaderSim::store(Memory memory)
{
    return memories_[memoryIndex(memory)];
}

ReaderSim::Clock::duration ReaderSim::bytePeriod() const
{
    if (options_.baud <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(kBitsPerByte) / options_.baud));
}

void ReaderSim::run()
{
    std::vector<char> buffer(kReadChunk);
    for (;;) {
        bool closeNow = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            closeNow = closeRequested_ && !lineClosed_;
        }
        if (closeNow)
            shutLine();

        const Clock::time_point now = Clock::now();
        writeDue(now);
        if (settleDeadline_ && now >= *settleDeadline_)
            frameCommands(now, true);

        // Paced bytes fall due every byte time, about a millisecond at 9600 baud: a time-out in
        // whole milliseconds would hold each of them back by up to one, so wait to the nanosecond.
        std::optional<timespec> timeout;
        if (const std::optional<Clock::time_point> deadline = nextDeadline()) {
            const auto wait = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            const auto nanoseconds =
                std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds);
            timeout = timespec{static_cast<time_t>(seconds.count()),
                               static_cast<long>(nanoseconds.count())};
        }

        enum Slot : nfds_t { kWake, kWatch, kMaster, kSlots };
        pollfd fds[kSlots] = {{wake_[0], POLLIN, 0}, {watch_, POLLIN, 0}, {master_, POLLIN, 0}};
        const bool blockedOutput = !output_.empty() && output_.front().due <= Clock::now();
        if (blockedOutput) {
            fds[kMaster].events |= POLLOUT;
            timeout.reset(); // POLLOUT says when the line takes more
        }
        // A closed line leaves -1 in its slots, which poll passes over.
        const int ready = ::ppoll(fds, kSlots, timeout ? &*timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return;

        if (fds[kWake].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[kWatch].revents & POLLIN)
            readWatch();
        if (fds[kMaster].revents & POLLIN) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0)
                handleInput(buffer.data(), static_cast<std::size_t>(got), Clock::now());
        }
    }
}

void ReaderSim::readWatch()
{
    bool closed = false;
    for (;;) {
        inotify_event events[kWatchEvents];
        const ssize_t got = ::read(watch_, events, sizeof events);
        if (got <= 0)
            break;
        // A watch on a single file carries no names, so the events lie back to back.
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(inotify_event); ++i) {
            const std::uint32_t mask = events[i].mask;
            if (mask & IN_OPEN)
                ++clients_;
            if (mask & IN_CLOSE) {
                clients_ = std::max(0, clients_ - 1);
                closed = true;
            }
            if (mask & IN_Q_OVERFLOW) {
                // Events were lost: the count is unknown, and the next close clears the mode.
                clients_ = 0;
            }
        }
    }
    if (!closed || clients_ > 0)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (slave_ >= 0)
        ::ioctl(slave_, TIOCNXCL);
}

std::optional<ReaderSim::Clock::time_point> ReaderSim::nextDeadline() const
{
    std::optional<Clock::time_point> deadline = settleDeadline_;
    if (!output_.empty() && (!deadline || output_.front().due < *deadline))
        deadline = output_.front().due;
    return deadline;
}

void ReaderSim::handleInput(const char *data, std::size_t size, Clock::time_point now)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        received_.append(data, size);
        // Trimmed in large steps, so that each byte is moved a bounded number of times.
        if (received_.size() > 2 * kKeptBytes)
            received_.erase(0, received_.size() - kKeptBytes);
    }
    if (dropping_) {
        const void *cr = std::memchr(data, kCr, size);
        if (!cr)
            return;
        const std::size_t skipped = static_cast<std::size_t>(static_cast<const char *>(cr) - data);
        data += skipped;
        size -= skipped;
        dropping_ = false;
    }
    pending_.append(data, size);
    frameCommands(now, false);
}

void ReaderSim::frameCommands(Clock::time_point now, bool settled)
{
    settleDeadline_.reset();
    // Commands are taken from the front by position and the taken bytes erased once, so that
    // framing stays linear in what comes in.
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t length = commandLength(at, now, settled);
        if (length == 0)
            break;
        // However far it ran on, a command is cut the same way, in whatever pieces it came.
        const std::string command = length <= kLongestCommand + 1
                                        ? pending_.substr(at, length)
                                        : pending_.substr(at, kLongestCommand) + kCr;
        at += length;
        scanned_ = 0;
        answer(command, now);
    }
    pending_.erase(0, at);
}

std::size_t ReaderSim::commandLength(std::size_t at, Clock::time_point now, bool settled)
{
    const std::size_t left = pending_.size() - at;
    auto byte = [&](std::size_t i) {
        return pending_[at + i];
    };
    const char first = byte(0);
    const Decoded decoded = decode(first);

    if (decoded.kind == Kind::Write && allDigits(pending_, at + 1, kAddressDigits)) {
        // letter, four or five digits, one data byte (any byte at all), CR; a command whose
        // data ran out has no data byte at all.
        const std::size_t bare = 1 + kAddressDigits + 1;
        const std::size_t shortLength = bare + 1;
        if (left < bare)
            return 0;
        const char fifth = byte(1 + kAddressDigits);
        // The program writes no leading zero in front of a five-digit address.
        const bool mayBeLong = isDigit(fifth) && byte(1) != '0';
        if (left == bare) {
            // Either a bare command, or a CR for data with its own CR still to come.
            if (fifth != kCr)
                return 0;
            if (!settled) {
                settleDeadline_ = now + kSettle;
                return 0;
            }
            return bare;
        }
        const char afterFifth = byte(bare);
        if (!mayBeLong) {
            if (afterFifth == kCr)
                return shortLength;
        } else if (afterFifth != kCr) {
            if (left == shortLength)
                return 0;
            if (byte(shortLength) == kCr)
                return shortLength + 1;
        } else if (left > shortLength) {
            return byte(shortLength) == kCr ? shortLength + 1 : shortLength;
        } else if (settled) {
            return shortLength;
        } else {
            settleDeadline_ = now + kSettle;
            return 0;
        }
    } else if (decoded.kind == Kind::Dump || first == kIdentify) {
        if (left < 2)
            return 0;
        if (byte(1) == kCr)
            return 2;
    }

    // Anything else runs to the next CR. What was searched already is not searched again.
    const std::size_t cr = pending_.find(kCr, at + scanned_);
    if (cr != std::string::npos)
        return cr - at + 1;
    scanned_ = left;
    if (left > kLongestCommand) {
        pending_.resize(at + kLongestCommand);
        scanned_ = kLongestCommand;
        dropping_ = true;
    }
    return 0;
}

void ReaderSim::answer(const std::string &command, Clock::time_point now)
{
    Responder responder;
    std::function<void(const std::string &)> observer;
    std::function<bool(Memory)> writeObserver;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        record(command);
        responder = responder_;
        observer = observer_;
        writeObserver = writeObserver_;
    }
    commandsChanged_.notify_all();
    if (observer)
        observer(command);

    std::optional<Reply> reply;
    if (responder)
        reply = responder(command);
    if (!reply) {
        std::optional<Written> written;
        reply = defaultReply(command, written);
        if (written && writeObserver && !writeObserver(written->memory)) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                store(written->memory)[written->address] = written->previous;
            }
            reply->steps.front().bytes = std::string(1, kWriteFailed);
        }
    }
    // On a paced line the command itself takes time to come in.
    const Clock::time_point start = now + bytePeriod() * static_cast<int>(command.size());
    schedule(*reply, start);
}

void ReaderSim::record(const std::string &command)
{
    commands_.push_back(command);
    commandBytes_ += command.size();
    ++commandCount_;
    while (commands_.size() > kKeptCommands || commandBytes_ > kKeptBytes) {
        commandBytes_ -= commands_.front().size();
        commands_.pop_front();
    }
}

ReaderSim::Reply ReaderSim::defaultReply(const std::string &command,
                                         std::optional<Written> &written)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const Milliseconds delay = options_.replyDelay;
    if (command.size() == 2 && command[0] == kIdentify && command[1] == kCr)
        return Reply::bytes(options_.identification + kCr, delay);

    const Decoded decoded = decode(command.empty() ? '\0' : command[0]);
    if (decoded.kind == Kind::None)
        return Reply::silence();
    const bool present = !decoded.letters->removable || options_.cardInserted;
    std::vector<std::uint8_t> &memory = store(decoded.letters->memory);

    if (decoded.kind == Kind::Dump) {
        if (!present)
            return Reply::bytes(std::string(1, kNoCard), delay);
        const std::size_t shown = std::min(kDumpLength, memory.size());
        return Reply::bytes(std::string(memory.begin(), memory.begin() + shown), delay);
    }

    if (decoded.kind == Kind::Write && command.size() == 1 + kAddressDigits + 1 &&
        command.back() == kCr)
        return Reply::bytes(std::string(1, present ? kWriteFailed : kNoCard), delay); // no data
    // Address digits run from after the letter to before the data byte (write) or the CR.
    const std::size_t digits = command.size() - (decoded.kind == Kind::Write ? 3 : 2);
    const bool wellFormed = (digits == kAddressDigits || digits == kLongAddressDigits) &&
                            allDigits(command, 1, digits) && command.back() == kCr;
    if (!wellFormed)
        return Reply::silence();
    const std::size_t address = std::stoul(command.substr(1, digits));

    if (decoded.kind == Kind::Write) {
        if (!present)
            return Reply::bytes(std::string(1, kNoCard), delay);
        if (address >= memory.size())
            return Reply::bytes(std::string(1, kWriteFailed), delay);
        written = Written{decoded.letters->memory, address, memory[address]};
        memory[address] = static_cast<std::uint8_t>(command[1 + digits]);
        return Reply::bytes(std::string(1, kGood), delay);
    }
    if (!present)
        return Reply::bytes(std::string(1, kNoCard), delay);
    if (address >= memory.size())
        return Reply::bytes(std::string(1, kReadFailed), delay);
    return Reply::bytes(std::string{kGood, static_cast<char>(memory[address])}, delay);
}

void ReaderSim::schedule(const Reply &reply, Clock::time_point start)
{
    // In order of time, each after those due at the same time; a new chunk mostly goes last.
    auto add = [this](Chunk chunk) {
        const auto where = std::upper_bound(
            output_.begin(), output_.end(), chunk.due,
            [](Clock::time_point due, const Chunk &other) { return due < other.due; });
        output_.insert(where, std::move(chunk));
    };
    Clock::time_point due = start;
    const Clock::duration period = bytePeriod();
    for (const Step &step : reply.steps) {
        due += step.delay;
        if (period == Clock::duration::zero()) {
            add({due, step.bytes, false});
            continue;
        }
        for (const char byte : step.bytes) {
            // A paced byte leaves when the line is free and takes one byte time to arrive.
            const Clock::time_point leaves = std::max(due, lineFreeAt_);
            lineFreeAt_ = leaves + period;
            add({lineFreeAt_, std::string(1, byte), false});
            due = lineFreeAt_;
        }
    }
    if (reply.closeLine)
        add({due, std::string(), true});
}

void ReaderSim::writeDue(Clock::time_point now)
{
    while (!output_.empty() && output_.front().due <= now) {
        Chunk &chunk = output_.front();
        if (chunk.closeAfter) {
            output_.clear();
            shutLine();
            return;
        }
        if (master_ < 0) {
            output_.pop_front();
            continue;
        }
        const ssize_t written = ::write(master_, chunk.bytes.data(), chunk.bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return; // the line is full: poll says when it takes more
            output_.clear();
            return;
        }
        sent_ += static_cast<std::size_t>(written);
        chunk.bytes.erase(0, static_cast<std::size_t>(written));
        if (!chunk.bytes.empty())
            return;
        output_.pop_front();
    }
}

void ReaderSim::shutLine()
{
    // The link goes with the line, unless someone has put something else there meanwhile.
    if (master_ >= 0 && !options_.linkPath.empty() && linkTarget(options_.linkPath) == path_)
        ::unlink(options_.linkPath.c_str());
    closeFd(watch_);
    closeFd(master_);
    const std::lock_guard<std::mutex> lock(mutex_);
    closeFd(slave_);
    lineClosed_ = !path_.empty();
}
