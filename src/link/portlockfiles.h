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

    // What Qt's form says of its holder after the number; nothing for the other forms.
    struct QtNames
    {
        QString program; // the name of the holder's executable
        QString host;
    };
    static std::optional<QtNames> qtNamesIn(const QByteArray &content);

    // The lock file's name for a device path with its links resolved: /dev/pts/9 has LCK..pts_9.
    static QString fileName(const QString &devicePath);

    // A live process other than ours that holds a lock file for the device. A lock whose process
    // is gone is removed on the way, so that it never blocks the port whatever its form. A lock of
    // Qt's form whose number another program of this host has since been given is stale, as
    // QSerialPort takes it: left to QSerialPort, which takes it over.
    static std::optional<pid_t> liveHolder(const QString &devicePath);

    // What the system calls a running process ("minicom"), for the operator to know which
    // program to close; empty when it cannot be seen.
    static QString programName(pid_t process);
};
