#include "readersim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kCr = '\r';
constexpr char kIdentify = 'V';
constexpr int kAddressDigits = 4;
constexpr int kLongAddressDigits = 5;
constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr std::size_t kReadChunk = 4096;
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
    auto fail = [&](const char *what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        closeFd(master_);
        closeFd(slave_);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
        return false;
    };
    if (thread_.joinable())
        return true;

    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return fail("openpty");
    path_ = name;

    // Raw, so that nothing the program sends is echoed back or changed between its opens.
    termios settings{};
    if (::tcgetattr(slave_, &settings) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(slave_, TCSANOW, &settings) != 0)
        return fail("tcsetattr");
    // The slave side stays open for the emulator's whole life: with no slave open at all, the
    // master side would see hang-ups every time the program closes the port.
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    if (::pipe(wake_) != 0)
        return fail("pipe");
    for (int fd : wake_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    if (!options_.linkPath.empty()) {
        ::unlink(options_.linkPath.c_str());
        if (::symlink(path_.c_str(), options_.linkPath.c_str()) != 0)
            return fail("symlink");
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
        }
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &wake, 1);
        thread_.join();
    }
    shutLine();
    closeFd(wake_[0]);
    closeFd(wake_[1]);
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
    return received_;
}

std::vector<std::string> ReaderSim::commands() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void ReaderSim::clearReceived()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    commands_.clear();
}

bool ReaderSim::waitForCommands(std::size_t count, Milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return commandsChanged_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

void ReaderSim::closeLine()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closeRequested_ = true;
    }
    if (wake_[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &wake, 1);
    }
    if (!thread_.joinable())
        shutLine();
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

int ReaderSim::openCountInProcess() const
{
    if (path_.empty())
        return 0;
    int count = 0;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return 0;
    const int own = slave_;
    while (const dirent *entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own || fd == ::dirfd(fds))
            continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && path_ == std::string(target, static_cast<std::size_t>(length)))
            ++count;
    }
    ::closedir(fds);
    return count;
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

        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        const bool blockedOutput = !output_.empty() && output_.front().due <= Clock::now();
        if (blockedOutput)
            fds[1].events |= POLLOUT;
        const nfds_t count = master_ >= 0 ? 2 : 1;
        if (blockedOutput)
            timeout.reset(); // POLLOUT says when the line takes more
        const int ready = ::ppoll(fds, count, timeout ? &*timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return;

        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (count > 1 && (fds[1].revents & POLLIN)) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0)
                handleInput(buffer.data(), static_cast<std::size_t>(got), Clock::now());
        }
    }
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
    }
    pending_.append(data, size);
    frameCommands(now, false);
}

void ReaderSim::frameCommands(Clock::time_point now, bool settled)
{
    settleDeadline_.reset();
    while (!pending_.empty()) {
        const char first = pending_[0];
        const Decoded decoded = decode(first);
        std::size_t length = 0;

        if (decoded.kind == Kind::Write && allDigits(pending_, 1, kAddressDigits)) {
            // letter, four or five digits, one data byte (any byte at all), CR; a command whose
            // data ran out has no data byte at all.
            const std::size_t bare = 1 + kAddressDigits + 1;
            const std::size_t shortLength = bare + 1;
            if (pending_.size() < bare)
                return;
            const char fifth = pending_[1 + kAddressDigits];
            // The program writes no leading zero in front of a five-digit address.
            const bool mayBeLong = isDigit(fifth) && pending_[1] != '0';
            if (pending_.size() == bare) {
                // Either a bare command, or a CR for data with its own CR still to come.
                if (fifth != kCr)
                    return;
                if (!settled) {
                    settleDeadline_ = now + kSettle;
                    return;
                }
                length = bare;
            } else {
                const char afterFifth = pending_[bare];
                if (!mayBeLong) {
                    length = afterFifth == kCr ? shortLength : 0;
                } else if (afterFifth != kCr) {
                    if (pending_.size() == shortLength)
                        return;
                    length = pending_[shortLength] == kCr ? shortLength + 1 : 0;
                } else if (pending_.size() > shortLength) {
                    length = pending_[shortLength] == kCr ? shortLength + 1 : shortLength;
                } else if (settled) {
                    length = shortLength;
                } else {
                    settleDeadline_ = now + kSettle;
                    return;
                }
            }
        } else if (decoded.kind == Kind::Dump || first == kIdentify) {
            if (pending_.size() < 2)
                return;
            length = pending_[1] == kCr ? 2 : 0;
        }

        if (length == 0) {
            // Anything else runs to the next CR.
            const std::size_t cr = pending_.find(kCr);
            if (cr == std::string::npos)
                return;
            length = cr + 1;
        }
        const std::string command = pending_.substr(0, length);
        pending_.erase(0, length);
        answer(command, now);
    }
}

void ReaderSim::answer(const std::string &command, Clock::time_point now)
{
    Responder responder;
    std::function<void(const std::string &)> observer;
    std::function<bool(Memory)> writeObserver;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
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
    Clock::time_point due = start;
    const Clock::duration period = bytePeriod();
    for (const Step &step : reply.steps) {
        due += step.delay;
        if (period == Clock::duration::zero()) {
            output_.push_back({due, step.bytes, false});
            continue;
        }
        for (const char byte : step.bytes) {
            // A paced byte leaves when the line is free and takes one byte time to arrive.
            const Clock::time_point leaves = std::max(due, lineFreeAt_);
            lineFreeAt_ = leaves + period;
            output_.push_back({lineFreeAt_, std::string(1, byte), false});
            due = lineFreeAt_;
        }
    }
    if (reply.closeLine)
        output_.push_back({due, std::string(), true});
    std::stable_sort(output_.begin(), output_.end(),
                     [](const Chunk &a, const Chunk &b) { return a.due < b.due; });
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
    if (master_ >= 0 && !options_.linkPath.empty())
        ::unlink(options_.linkPath.c_str());
    closeFd(master_);
    closeFd(slave_);
    const std::lock_guard<std::mutex> lock(mutex_);
    lineClosed_ = !path_.empty();
}
