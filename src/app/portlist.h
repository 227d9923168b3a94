#pragma once

#include "serialports.h"

#include <QList>
#include <QString>
#include <QStringList>

// The serial ports the system reports, and which of them stand behind "Comm Port 1" and
// "Comm Port 2", so that an operator can find the --port1 / --port2 value for a reader.
class PortList
{
public:
    using Port = SerialPorts::Port;

    // What the system reports now; links are looked for in byIdFolder.
    static QList<Port> systemPorts(const QString &byIdFolder = SerialPorts::kByIdFolder);

    // The links in folder that lead to device.
    static QStringList linksTo(const QString &device, const QString &folder);

    // The list as text: each port with what is known of it, marked with the comm ports whose
    // device (by path, links resolved) it is, then a line for each comm port not among them.
    static QString describe(const QList<Port> &ports, const QString &port1Device,
                            const QString &port2Device);
};
