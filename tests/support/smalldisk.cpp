/*
 * Mounts a tmpfs of a given size on a folder for one object's lifetime and can fill it down to a
 * chosen amount of free space. The constructor either mounts or records a reason, and the
 * destructor unmounts only what was mounted.
 */
#include "smalldisk.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char *const kFillerName = "/filler";

} // namespace

SmallDisk::SmallDisk(const QString &folder, qint64 size) : folder_(QFile::encodeName(folder))
{
    if (::geteuid() != 0) {
        whyNot_ = QStringLiteral("mounting a small file system needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size);
    mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mounted_)
        whyNot_ = QStringLiteral("cannot mount a tmpfs on %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
}

SmallDisk::~SmallDisk()
{
    if (!mounted_)
        return;
    // Whatever still holds a file there (a program that was killed and not yet reaped) must not
    // leave the mount behind: it goes once the last holder has.
    if (::umount(folder_.constData()) != 0)
        static_cast<void>(::umount2(folder_.constData(), MNT_DETACH));
}

qint64 SmallDisk::room() const
{
    struct statvfs status = {};
    if (::statvfs(folder_.constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

bool SmallDisk::leaveRoom(qint64 room)
{
    // With 65536 bytes free and 4096 asked for, 61440 are written. The result is negative when the
    // disk has less room than asked.
    const qint64 filling = this->room() - room;
    if (!mounted_ || filling < 0)
        return false;
    const int filler =
        ::open((folder_ + kFillerName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (filler < 0)
        return false;
    const QByteArray bytes(filling, 'f');
    qint64 written = 0;
    // A write may be short, so the next one goes on from there; an error ends the loop and the
    // length check gives false.
    while (written < bytes.size()) {
        const ssize_t count = ::write(filler, bytes.constData() + written,
                                      static_cast<size_t>(bytes.size() - written));
        if (count <= 0)
            break;
        written += count;
    }
    // Space goes in whole pages, so the room is measured again: a request between page sizes gives
    // false.
    return ::close(filler) == 0 && written == bytes.size() && this->room() == room;
}
