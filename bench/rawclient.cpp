/*
 * Talks to a serial device with plain POSIX calls: writes a command, then polls and reads until
 * its reply is complete or the time is up. The constructor opens the descriptor that every later
 * call shares, and the destructor closes it. make() runs reply() and then quietAfter(); both
 * framings end in collect(), and waitForQuiet() drops what still arrives. Replies carry no mark of
 * their command, so exchanges have to be made one after another.
 */
#include "rawclient.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr char kCarriageReturn = '\r';
constexpr std::size_t kReadChunk = 512;
} // namespace

RawClient::RawClient(const std::string &device)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal of this process, and
    // O_CLOEXEC keeps the descriptor out of programs it executes.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A failed open leaves fd_ negative; isOpen() shows it, and collect() and waitForQuiet() then
    // return false.
    if (fd_ < 0)
        return;
    termios settings{};
    // Raw mode turns off echo, line editing and the translation of carriage returns to newlines,
    // which would hide the end of a reply from collect().
    if (::tcgetattr(fd_, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    // As the program does on every open: nothing that came before counts.
    ::tcflush(fd_, TCIFLUSH);
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::exchange(const std::string &command, std::size_t replyLength,
                         std::chrono::milliseconds limit)
{
    return collect(command, replyLength, limit, Framing::EndsAtCarriageReturn, nullptr);
}

bool RawClient::exchangeExactly(const std::string &command, std::size_t replyLength,
                                std::chrono::milliseconds limit, std::string *reply)
{
    return collect(command, replyLength, limit, Framing::CountOnly, reply);
}

bool RawClient::reply(const Exchange &planned, std::chrono::milliseconds limit)
{
    return planned.endsAtCarriageReturn
               ? exchange(planned.command, planned.replyLength, limit)
               : exchangeExactly(planned.command, planned.replyLength, limit);
}

bool RawClient::quietAfter(const Exchange &planned, std::chrono::milliseconds quiet)
{
    return !planned.thenQuiet || waitForQuiet(quiet);
}

bool RawClient::make(const Exchange &planned, std::chrono::milliseconds limit,
                     std::chrono::milliseconds quiet)
{
    // A reply that failed skips the wait for quiet.
    return reply(planned, limit) && quietAfter(planned, quiet);
}

std::size_t RawClient::quietWaits(const std::vector<Exchange> &exchanges)
{
    return static_cast<std::size_t>(std::count_if(
        exchanges.begin(), exchanges.end(), [](const Exchange &each) { return each.thenQuiet; }));
}

bool RawClient::collect(const std::string &command, std::size_t replyLength,
                        std::chrono::milliseconds limit, Framing framing, std::string *reply)
{
    // A write that took only part of the command counts as a failure; the rest is not sent.
    if (fd_ < 0 || ::write(fd_, command.data(), command.size()) != ssize_t(command.size()))
        return false;
    // One deadline covers the whole reply, not each read: with a limit of 500 ms and a first byte
    // after 400, about 100 ms remain for the rest.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t received = 0;
    char buffer[kReadChunk];
    // With a replyLength of 0 nothing is read, and the command counts as answered once written.
    while (received < replyLength) {
        // Rounding up keeps the last fraction usable: 0.4 ms left polls for 1 ms, where cutting it
        // to 0 would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd_, POLLIN, 0};
        // A poll that timed out or was interrupted goes back to the top, where the deadline
        // decides.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Never more than the reply: what comes after it belongs to the next one.
        const std::size_t wanted = framing == Framing::CountOnly
                                       ? std::min(sizeof buffer, replyLength - received)
                                       : sizeof buffer;
        const ssize_t got = ::read(fd_, buffer, wanted);
        if (got <= 0)
            return false;
        if (reply)
            reply->append(buffer, std::size_t(got));
        for (ssize_t i = 0; i < got; ++i) {
            ++received;
            if (framing == Framing::EndsAtCarriageReturn && buffer[i] == kCarriageReturn)
                return true;
        }
    }
    return true;
}

bool RawClient::waitForQuiet(std::chrono::milliseconds quiet)
{
    if (fd_ < 0)
        return false;
    char buffer[kReadChunk];
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        // Each read starts the wait afresh: with quiet at 50 ms and bytes arriving at 30 and 60
        // ms, this returns at about 110 ms.
        const int events = ::poll(&ready, 1, static_cast<int>(quiet.count()));
        if (events == 0)
            return true;
        if (events < 0 || ::read(fd_, buffer, sizeof buffer) <= 0)
            return false;
    }
}
