#include "stoppableoutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Once poll says a pipe has room, it takes this much whole, so that a write on a descriptor
// that blocks does not wait in the kernel, where no stop could end it.
constexpr std::size_t kPieceAfterPoll = PIPE_BUF;
constexpr int kNoTimeout = -1;
constexpr int kAtOnce = 0;

} // namespace

StoppableOutput::StoppableOutput(int descriptor, int stopped)
    : given_(descriptor), stopped_(stopped)
{
    struct stat about = {};
    // One that cannot be looked at is written after poll, which tells what is wrong with it.
    if (::fstat(descriptor, &about) != 0)
        return;
    if (S_ISREG(about.st_mode) || S_ISBLK(about.st_mode)) {
        way_ = Way::AsIs;
    } else if (S_ISSOCK(about.st_mode)) {
        way_ = Way::Socket;
    } else {
        // A pipe, a FIFO or a terminal, opened anew through the process's own link to it. A
        // FIFO nobody reads, or a pipe this user may not open, is written after poll.
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        own_ = ::open(link.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own_ >= 0)
            way_ = Way::OwnDescription;
    }
}

StoppableOutput::~StoppableOutput()
{
    if (own_ >= 0)
        ::close(own_);
}

bool StoppableOutput::write(std::string_view text)
{
    while (!text.empty()) {
        if (failed_)
            return false;
        if (way_ == Way::AfterPoll && !takesMore())
            return false;
        const ssize_t written = writeSome(text);
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!takesMore())
                return false;
            continue;
        }
        // Made again only while no stop has come.
        if (errno == EINTR) {
            if (stopCame())
                return false;
            continue;
        }
        failed_ = true;
        return false;
    }
    return true;
}

ssize_t StoppableOutput::writeSome(std::string_view text)
{
    switch (way_) {
    case Way::Socket:
        return ::send(given_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::OwnDescription:
        return ::write(own_, text.data(), text.size());
    case Way::AsIs:
        return ::write(given_, text.data(), text.size());
    case Way::AfterPoll:
        break;
    }
    return ::write(given_, text.data(), std::min(text.size(), kPieceAfterPoll));
}

bool StoppableOutput::takesMore()
{
    enum Slot : nfds_t { kOutput, kStop, kSlots };
    const int written = own_ >= 0 ? own_ : given_;
    for (;;) {
        pollfd fds[kSlots] = {{written, POLLOUT, 0}, {stopped_, POLLIN, 0}};
        // Never waits past a stop: its descriptor stays readable, so a poll made again after a
        // signal returns at once.
        if (::poll(fds, kSlots, kNoTimeout) < 0) {
            if (errno == EINTR)
                continue;
            failed_ = true;
            return false;
        }
        if (fds[kOutput].revents & POLLNVAL) {
            failed_ = true;
            return false;
        }
        // An error or a hang-up is for the write to tell.
        if (fds[kOutput].revents & (POLLOUT | POLLERR | POLLHUP))
            return true;
        if (fds[kStop].revents != 0)
            return false;
    }
}

bool StoppableOutput::stopCame() const
{
    pollfd stop = {stopped_, POLLIN, 0};
    return ::poll(&stop, 1, kAtOnce) != 0;
}
