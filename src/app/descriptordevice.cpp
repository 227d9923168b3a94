#include "descriptordevice.h"

#include "signalstop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <unistd.h>

DescriptorDevice::DescriptorDevice(int descriptor, Ownership ownership, QObject *parent)
    : QIODevice(parent), descriptor_(descriptor), ownership_(ownership)
{
    // Opening only sets the mode here: the descriptor is open already, and whether it can be
    // written is for each write to find out.
    static_cast<void>(open(QIODevice::WriteOnly | QIODevice::Unbuffered));
}

DescriptorDevice::~DescriptorDevice()
{
    if (ownership_ == Ownership::Owned)
        ::close(descriptor_);
}

void DescriptorDevice::refuseWrites(const QString &reason)
{
    refusal_ = reason;
}

qint64 DescriptorDevice::readData(char *, qint64)
{
    return -1;
}

qint64 DescriptorDevice::writeData(const char *data, qint64 size)
{
    if (!refusal_.isEmpty()) {
        setErrorString(refusal_);
        return -1;
    }
    qint64 written = 0;
    while (written < size) {
        // The wait for room is here, beside the stop's pipe, not inside the write: a stop that
        // came between a look at stopPending() and the write would not interrupt a write that
        // had not yet begun, and it would wait for good on a reader that does not read. Once
        // there is room, a descriptor takes PIPE_BUF bytes without waiting.
        if (!SignalStop::stopPending() && !waitForRoom())
            return -1;
        const qint64 chunk = std::min<qint64>(size - written, PIPE_BUF);
        // Once a stop has come, no write may wait for a reader that does not read (a full pipe,
        // a FIFO nobody empties): each goes only as far as the descriptor takes it at once.
        if (SignalStop::stopPending()) {
            pollfd ready = {descriptor_, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) {
                setErrorString(QStringLiteral("stopped, and nothing takes what is written here"));
                return -1;
            }
        }
        const ssize_t count = ::write(descriptor_, data + written, static_cast<size_t>(chunk));
        if (count < 0) {
            // A write that waits when a stop comes ends with it; any other signal only
            // interrupted it.
            if (errno == EINTR && !SignalStop::stopPending())
                continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        written += count;
    }
    return written;
}

bool DescriptorDevice::waitForRoom()
{
    pollfd waits[] = {{descriptor_, POLLOUT, 0}, {SignalStop::stopDescriptor(), POLLIN, 0}};
    // A descriptor with an error or a reader gone wakes the wait too; the write then says why.
    while (::poll(waits, std::size(waits), -1) < 0) {
        if (SignalStop::stopPending())
            return true;
        if (errno != EINTR) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}
