#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// The lock files serial programs leave for a port they hold, by the UUCP convention: a file
// LCK.. and the device's name in one of a few shared folders, holding the holder's process number.
// QSerialPort reads only its own form and takes every other for stale, so a port that a program
// of the older kind holds would be opened under it; these read all the forms in use.
class PortLockFiles
{
public:
    // The process a lock file's bytes name, in any of the forms in use: Qt's (the number, the
    // program's name and the host's, maybe more lines), the ten columns of UUCP and lockdev
    // ("%10d\n", which older versions of minicom follow with their name and their user's), a bare
    // decimal number, or the oldest programs' binary number. Nothing when they name no process.
    static std::optional<pid_t> holderIn(const QByteArray &content);

    // The lock file's name for a device path with its links resolved: /dev/pts/9 has LCK..pts_9.
    static QString fileName(const QString &devicePath);

    // A live process other than ours that holds a lock file for the device. A lock whose process
    // is gone is removed on the way, so that it never blocks the port whatever its form.
    static std::optional<pid_t> liveHolder(const QString &devicePath);
};
