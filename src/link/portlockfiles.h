#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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

    // What can stand under a lock's name and is no file: QSerialPort's own lock step would wait
    // on a FIFO for ever, and takes every other for a lock it cannot read.
    enum class Node {
        Fifo,
        CharacterDevice,
        BlockDevice,
        Socket,
        Folder,
        Missing, // at the end of a link that leads nowhere
        LinkLoop,
        Other,
    };

    // What the lock files for a device say, found without opening anything that could wait.
    struct Finding
    {
        enum class Verdict {
            Free,      // nothing of another program's stands in the way
            Held,      // a live process other than ours holds the port
            NotAFile,  // something that is no file stands under the lock's name
            NoNumber,  // a file whose bytes cannot be read as a process number
            StaleKept, // names no running program, and this user may not remove it
        };
        Verdict verdict = Verdict::Free;
        QString path;            // the lock file the verdict is about
        pid_t holder = 0;        // Held: the holder
        Node node = Node::Other; // NotAFile: what stands there (at the link's end, for a link)
        QString linkTarget;      // NotAFile: where the link points; empty when it is no link
        bool removable = false;  // NotAFile, NoNumber: whether this user may remove it
    };

    // Every lock file for the device: in the folders serial programs use, and where QSerialPort
    // will put its own. A lock whose process is gone is removed on the way, so that it never
    // blocks the port whatever its form; one that QSerialPort would meet and cannot remove either
    // is reported, since QSerialPort would refuse the port for it. A lock of Qt's form whose
    // number another program of this host has since been given is stale, as QSerialPort takes
    // it: left to QSerialPort, which takes it over. Anything else is left as it is.
    static Finding look(const QString &devicePath);
    // The same over the given folders, with qtLockPath as the one QSerialPort will use.
    static Finding look(const QString &devicePath, const QStringList &folders,
                        const QString &qtLockPath);

    // Where QSerialPort's own lock for the device will be: the first of its folders that this
    // user can read and where the lock either is already or can be made. Empty when there is none.
    static QString qtLockPath(const QString &devicePath);

    // The leader of a session other than ours that has a pseudo-terminal as its controlling
    // terminal (a shell, as a rule). Nothing for a pseudo-terminal that is nobody's terminal, as
    // the emulator's, and for every other device.
    static std::optional<pid_t> otherSessionOn(const QString &devicePath);

    // What the system calls a running process ("minicom"), for the operator to know which
    // program to close; empty when it cannot be seen.
    static QString programName(pid_t process);
};
