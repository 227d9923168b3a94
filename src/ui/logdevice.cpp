#include "logdevice.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

LogDevice::LogDevice(int descriptor, QObject *parent) : QIODevice(parent), descriptor_(descriptor)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

LogDevice::~LogDevice()
{
    LogDevice::close();
}

void LogDevice::close()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    QIODevice::close();
}

qint64 LogDevice::readData(char *, qint64)
{
    return -1;
}

qint64 LogDevice::writeData(const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t count =
            ::write(descriptor_, data + written, static_cast<size_t>(size - written));
        if (count < 0 && errno == EINTR)
            continue;
        // A short write is followed by one that says why it was short (ENOSPC, EFBIG).
        if (count < 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        if (count == 0) {
            setErrorString(QStringLiteral("the disk took no more bytes"));
            return -1;
        }
        written += count;
    }
    return written;
}
