#pragma once

#include "portlockfiles.h"

#include <QSerialPort>
#include <QString>
#include <sys/types.h>

// Why a port cannot be opened, in words for the operator: what the device is instead of a line
// to a reader, who holds it, and what to do about it. Each text names the device as the
// operator gave it.
class PortRefusals
{
public:
    static QString alreadyOpen();
    static QString noDeviceSet(const QString &portName);
    static QString noDevice(const QString &device);
    static QString linkLoop(const QString &device);
    static QString permissionDenied(const QString &device);
    static QString inUse(const QString &device);
    // The same, for a holder that its lock file names.
    static QString inUse(const QString &device, pid_t holder);
    // Why a lock file stands in the way, and what to do about it.
    static QString lockFile(const QString &device, const PortLockFiles::Finding &lock);
    static QString notSerial(const QString &device);
    // A pseudo-terminal that is another session's terminal, named by one of its processes.
    static QString otherTerminal(const QString &device, pid_t process);
    // A terminal that shows on a screen: the program's own, the console.
    static QString ownTerminal(const QString &device);
    static QString console(const QString &device);
    // What QSerialPort's error at the open means for the device; portError is the port's own
    // description, for an error with no text of ours.
    static QString openFailure(QSerialPort::SerialPortError error, const QString &device,
                               const QString &portError);

private:
    static QString lockNode(const PortLockFiles::Finding &lock);
};
