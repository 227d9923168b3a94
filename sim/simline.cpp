#include "simline.h"

#include "simerror.h"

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
#include <vector>

namespace {

constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr std::size_t kReadChunk = 4096;
// Room for many open and close events at once; each is a bare struct, since a watch on one file
// carries no name.
constexpr std::size_t kWatchEvents = 64;
constexpr std::size_t kWakeDrain = 64;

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

SimLine::SimLine(std::string linkPath, int baud, Handlers handlers)
    : linkPath_(std::move(linkPath)), baud_(baud), handlers_(std::move(handlers))
{}

SimLine::~SimLine()
{
    stop();
}

bool SimLine::start(std::string *error)
{
    if (thread_.joinable())
        return true;
    int slave = -1;
    auto failBecause = [&](std::string reason) {
        closeFd(master_);
        closeFd(slave);
        closeFd(watch_);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
        return failWith(error, std::move(reason));
    };
    auto fail = [&](const std::string &what) {
        return failBecause(what + ": " + std::strerror(errno));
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

    if (!linkPath_.empty()) {
        if (isStaleLink(linkPath_))
            ::unlink(linkPath_.c_str());
        // Anything else there may be someone's file, and is never replaced.
        if (::symlink(name, linkPath_.c_str()) != 0) {
            if (errno == EEXIST)
                return failBecause(linkPath_ +
                                   " is there already, and is not a link to a line that is gone");
            return fail("symlink " + linkPath_);
        }
    }

    {
        const std::lock_guard<std::mutex> lock(mutex_);
        slave_ = slave;
        running_ = true;
        stopping_ = false;
        closeRequested_ = false;
        closed_ = false;
    }
    thread_ = std::thread(&SimLine::run, this);
    return true;
}

void SimLine::stop()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            wake();
        }
        thread_.join();
    }
    shut();
    const std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void SimLine::wake()
{
    if (wake_[1] < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up the thread has yet to read.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

std::string SimLine::devicePath() const
{
    return linkPath_.empty() ? path_ : linkPath_;
}

std::string SimLine::ptyPath() const
{
    return path_;
}

void SimLine::close()
{
    // Not running, there is no line to close: stop() has closed it, or start() has yet to
    // open it.
    const std::lock_guard<std::mutex> lock(mutex_);
    closeRequested_ = true;
    if (running_)
        wake();
}

bool SimLine::closed() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::size_t SimLine::bytesSent() const
{
    return sent_;
}

void SimLine::inspect(const std::function<void(int ownDescriptor)> &inspect) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    inspect(slave_);
}

SimLine::Clock::duration SimLine::bytePeriod() const
{
    if (baud_ <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(kBitsPerByte) / baud_));
}

void SimLine::run()
{
    std::vector<char> buffer(kReadChunk);
    for (;;) {
        bool closeNow = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            closeNow = closeRequested_ && !closed_;
        }
        if (closeNow)
            shut();

        const Clock::time_point now = Clock::now();
        writeDue(now);
        if (full_ && owed_ < kOwedLimit) {
            full_ = false;
            handlers_.roomAgain(now);
        }
        if (const std::optional<Clock::time_point> due = handlers_.deadline(); due && now >= *due)
            handlers_.passed(now);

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
        // Owing all it may, the line leaves what the client sends in the pseudo-terminal.
        const short takeIn = full_ ? 0 : POLLIN;
        pollfd fds[kSlots] = {{wake_[0], POLLIN, 0}, {watch_, POLLIN, 0}, {master_, takeIn, 0}};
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
            char drain[kWakeDrain];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[kWatch].revents & POLLIN)
            readWatch();
        if (fds[kMaster].revents & POLLIN) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0)
                handlers_.received(buffer.data(), static_cast<std::size_t>(got), Clock::now());
        }
    }
}

void SimLine::readWatch()
{
    bool closed = false;
    for (;;) {
        // Raw bytes rather than an array of events, which a struct that ends in a flexible array
        // cannot make.
        alignas(inotify_event) char events[kWatchEvents * sizeof(inotify_event)];
        const ssize_t got = ::read(watch_, events, sizeof events);
        if (got <= 0)
            break;
        // A watch on a single file carries no names, so the events lie back to back.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);
             at += sizeof(inotify_event)) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            const std::uint32_t mask = event.mask;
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

std::optional<SimLine::Clock::time_point> SimLine::nextDeadline() const
{
    std::optional<Clock::time_point> deadline = handlers_.deadline();
    if (!output_.empty() && (!deadline || output_.front().due < *deadline))
        deadline = output_.front().due;
    return deadline;
}

bool SimLine::hasRoom() const
{
    return !full_;
}

std::size_t SimLine::costOf(const Chunk &chunk)
{
    return chunk.owed == Owed::Counted ? sizeof(Chunk) + chunk.bytes.size() : 0;
}

void SimLine::queue(Chunk chunk)
{
    owed_ += costOf(chunk);
    if (owed_ >= kOwedLimit)
        full_ = true;
    // In order of time, each after those due at the same time; a new chunk mostly goes last.
    const auto where =
        std::upper_bound(output_.begin(), output_.end(), chunk.due,
                         [](Clock::time_point due, const Chunk &other) { return due < other.due; });
    output_.insert(where, std::move(chunk));
}

void SimLine::send(const SimReply &reply, Clock::time_point start, Owed owed)
{
    Clock::time_point due = start;
    const Clock::duration period = bytePeriod();
    for (const SimReply::Step &step : reply.steps) {
        due += step.delay;
        if (period == Clock::duration::zero()) {
            queue({due, step.bytes, false, owed});
            continue;
        }
        for (const char byte : step.bytes) {
            // A paced byte leaves when the line is free and takes one byte time to arrive.
            const Clock::time_point leaves = std::max(due, lineFreeAt_);
            lineFreeAt_ = leaves + period;
            queue({lineFreeAt_, std::string(1, byte), false, owed});
            due = lineFreeAt_;
        }
    }
    if (reply.closeLine)
        queue({due, std::string(), true, owed});
}

void SimLine::writeDue(Clock::time_point now)
{
    while (!output_.empty() && output_.front().due <= now) {
        Chunk &chunk = output_.front();
        if (chunk.closeAfter) {
            dropOutput();
            shut();
            return;
        }
        if (master_ < 0) {
            dropFront();
            continue;
        }
        const ssize_t written = ::write(master_, chunk.bytes.data(), chunk.bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return; // the line is full: poll says when it takes more
            dropOutput();
            return;
        }
        const auto taken = static_cast<std::size_t>(written);
        sent_ += taken;
        if (chunk.owed == Owed::Counted)
            owed_ -= taken;
        chunk.bytes.erase(0, taken);
        if (!chunk.bytes.empty())
            return;
        dropFront();
    }
}

void SimLine::dropFront()
{
    owed_ -= costOf(output_.front());
    output_.pop_front();
}

void SimLine::dropOutput()
{
    // A fresh queue, so that what a long backlog took is given back rather than kept.
    std::deque<Chunk>().swap(output_);
    owed_ = 0;
}

void SimLine::shut()
{
    // The link goes with the line, unless someone has put something else there meanwhile.
    if (master_ >= 0 && !linkPath_.empty() && linkTarget(linkPath_) == path_)
        ::unlink(linkPath_.c_str());
    closeFd(watch_);
    closeFd(master_);
    const std::lock_guard<std::mutex> lock(mutex_);
    closeFd(slave_);
    closed_ = !path_.empty();
}
