#pragma once

#include <QByteArray>
#include <QString>

// A small file system of the test's own (tmpfs), mounted on an empty folder for as long as the
// object lives, so that a file written there meets a full disk for real: a short write, then
// ENOSPC. Mounting needs root (CAP_SYS_ADMIN); where it cannot be done, whyNot() says why, for a
// skip.
class SmallDisk
{
public:
    // The file system takes this many bytes at most, in whole pages.
    SmallDisk(const QString &folder, qint64 size);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted; empty when it is.
    QString whyNot() const { return whyNot_; }

    // Fills the disk with a file of its own until only room bytes (whole pages) are left; false
    // when the disk has less room than that or the filling fails.
    bool leaveRoom(qint64 room);
    // The bytes still free.
    qint64 room() const;

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString whyNot_;
};
