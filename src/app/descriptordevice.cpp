#include "descriptordevice.h"

#include "signalstop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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
        qint64 chunk = size - written;
        // Once a stop has come, no write may wait for a reader that does not read (a full pipe,
        // a FIFO nobody empties): each goes only as far as the descriptor takes it at once. A
        // descriptor that is ready takes PIPE_BUF bytes without waiting.
        if (SignalStop::stopPending()) {
            pollfd ready = {descriptor_, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) {
                setErrorString(tr("stopped, and nothing takes what is written here"));
                return -1;
            }
            chunk = std::min<qint64>(chunk, PIPE_BUF);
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
