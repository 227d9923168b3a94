/*
 * Words the reasons a port cannot be opened as sentences for the operator. The functions keep no
 * state: the caller picks the refusal, and they fill in the device, its holder or the lock file.
 * Two of them also choose between texts. lockFile() goes by the verdict of a lock file finding,
 * with lockNode() wording what stands at the lock's path, and openFailure() looks at the device
 * node to split errors that QSerialPort reports as one.
 */
#include "portrefusals.h"

#include <QFileInfo>

QString PortRefusals::alreadyOpen()
{
    return QStringLiteral("The port is already open.");
}

// Names the port rather than a device, since there is no device name to give yet.
QString PortRefusals::noDeviceSet(const QString &portName)
{
    return QStringLiteral("No device is set for %1.").arg(portName);
}

QString PortRefusals::noDevice(const QString &device)
{
    return QStringLiteral("There is no device %1. Check the cable or adapter and the device name.")
        .arg(device);
}

QString PortRefusals::linkLoop(const QString &device)
{
    return QStringLiteral("%1 is a loop of links that never reaches a device. Check the links "
                          "and the device name.")
        .arg(device);
}

QString PortRefusals::permissionDenied(const QString &device)
{
    return QStringLiteral("Permission denied for %1. Serial devices belong to the dialout group: "
                          "add your user to it (sudo usermod -aG dialout $USER) and log in again.")
        .arg(device);
}

QString PortRefusals::inUse(const QString &device)
{
    return QStringLiteral("%1 is in use by another program. Close that program and try again.")
        .arg(device);
}

// With the holder's program known the text reads "process 1234, picocom"; with an empty name it
// falls back to the number alone, "process 1234".
QString PortRefusals::inUse(const QString &device, pid_t holder)
{
    const QString program = PortLockFiles::programName(holder);
    // The two-string arg() fills both places in one pass, so a percent sign in a program's name is
    // never taken for a place to fill. It takes strings only, hence QString::number().
    const QString process = program.isEmpty()
                                ? QString::number(holder)
                                : QStringLiteral("%1, %2").arg(QString::number(holder), program);
    return QStringLiteral("%1 is in use by another program (process %2). Close that program and "
                          "try again.")
        .arg(device, process);
}

QString PortRefusals::lockFile(const QString &device, const PortLockFiles::Finding &lock)
{
    using Verdict = PortLockFiles::Finding::Verdict;
    // A link to a folder also has the node Folder, but removing the link takes a plain rm. Only a
    // real folder, one with no link target, needs rm -r.
    const bool folder = lock.node == PortLockFiles::Node::Folder && lock.linkTarget.isEmpty();
    const QString removal =
        (folder ? QStringLiteral("rm -r %1") : QStringLiteral("rm %1")).arg(lock.path);
    // Tells the operator to remove the lock only when the finding says that is possible; otherwise
    // the same command is shown as one for the owner or root.
    const QString howToRemove =
        lock.removable ? QStringLiteral("Remove it (%1) and try again.").arg(removal)
                       : QStringLiteral("Only its owner or root can remove it (%1).").arg(removal);
    switch (lock.verdict) {
    case Verdict::Free:
        break;
    case Verdict::Held:
        return inUse(device, lock.holder);
    case Verdict::NotAFile:
        return QStringLiteral("%1 cannot be locked: its lock file %2 is %3, and no program can "
                              "lock the port while it is there. %4")
            .arg(device, lock.path, lockNode(lock), howToRemove);
    case Verdict::NoNumber:
        return QStringLiteral("%1 cannot be locked: its lock file %2 cannot be read as a process "
                              "number, so it names no program that holds the port. %3")
            .arg(device, lock.path, howToRemove);
    // This text already says who can remove the file, so it takes the bare command; howToRemove
    // would say it twice.
    case Verdict::StaleKept:
        return QStringLiteral("%1 cannot be locked: the lock file %2 names no running program; "
                              "only its owner or root can remove it (%3).")
            .arg(device, lock.path, removal);
    }
    // Reached for Free, where the lock file gives nothing to blame: the general text is used, with
    // no holder named.
    return inUse(device);
}

// Completes "its lock file X is ..." in lockFile(). Missing and LinkLoop return at once because
// their words already speak of a link; the other nodes go through the link wording at the end.
QString PortRefusals::lockNode(const PortLockFiles::Finding &lock)
{
    using Node = PortLockFiles::Node;
    QString what;
    switch (lock.node) {
    case Node::Missing:
        return QStringLiteral("a link to %1, which does not exist").arg(lock.linkTarget);
    case Node::LinkLoop:
        return QStringLiteral("a link in a loop of links");
    case Node::Fifo:
        what = QStringLiteral("a FIFO");
        break;
    case Node::CharacterDevice:
    case Node::BlockDevice:
        what = QStringLiteral("a device");
        break;
    case Node::Socket:
        what = QStringLiteral("a socket");
        break;
    case Node::Folder:
        what = QStringLiteral("a folder");
        break;
    case Node::Other:
        what = QStringLiteral("something other than a file");
        break;
    }
    // A FIFO reached through a link to /tmp/x becomes "a link to /tmp/x, a FIFO"; one standing
    // there itself is just "a FIFO".
    return lock.linkTarget.isEmpty()
               ? what
               : QStringLiteral("a link to %1, %2").arg(lock.linkTarget, what);
}

QString PortRefusals::otherTerminal(const QString &device, pid_t process)
{
    const QString program = PortLockFiles::programName(process);
    const QString holder =
        program.isEmpty() ? QStringLiteral("process %1").arg(process)
                          : QStringLiteral("%1, process %2").arg(program, QString::number(process));
    return QStringLiteral("%1 is the terminal of another program (%2), not a serial line to a "
                          "reader. Check the device name.")
        .arg(device, holder);
}

QString PortRefusals::notSerial(const QString &device)
{
    return QStringLiteral("%1 is not a serial port. Check the device name.").arg(device);
}

QString PortRefusals::ownTerminal(const QString &device)
{
    return QStringLiteral("%1 is the terminal this program runs in, not a serial line to a "
                          "reader. Check the device name.")
        .arg(device);
}

QString PortRefusals::console(const QString &device)
{
    return QStringLiteral("%1 is the console or a virtual console, not a serial line to a "
                          "reader. Serial ports are named like /dev/ttyS0 or /dev/ttyUSB0.")
        .arg(device);
}

// The order matters: a missing device is ruled out first, because a node that does not exist is
// neither readable nor writable and would pass for a permission problem.
QString PortRefusals::openFailure(QSerialPort::SerialPortError error, const QString &device,
                                  const QString &portError)
{
    const QFileInfo info(device);
    // exists() follows links, so a link whose target is gone counts as no device, whatever error
    // the port gave.
    if (error == QSerialPort::DeviceNotFoundError || !info.exists())
        return noDevice(device);
    // QSerialPort gives this one error both for missing rights and for a port already open
    // elsewhere. When this user may read and write the node, rights are not the cause, so the port
    // must be in use.
    if (error == QSerialPort::PermissionError) {
        if (!info.isReadable() || !info.isWritable())
            return permissionDenied(device);
        return inUse(device);
    }
    // Raised when the device takes no line settings; the open clears it again on its way out.
    if (error == QSerialPort::UnsupportedOperationError)
        return notSerial(device);
    return QStringLiteral("%1: %2").arg(device, portError);
}
