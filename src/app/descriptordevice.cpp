#include "descriptordevice.h"

#include <cerrno>
#include <cstring>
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
        const ssize_t count =
            ::write(descriptor_, data + written, static_cast<size_t>(size - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        written += count;
    }
    return written;
}
