#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial ports the system reports, and which of them stand behind "Comm Port 1" and
// "Comm Port 2", so that an operator can find the --port1 / --port2 value for a reader.
class PortList
{
public:
    struct Port
    {
        QString device; // the path the port opens by
        QString description;
        QString manufacturer;
        QString serialNumber;
        QStringList byId; // stable links to it, where the system makes them
    };

    static const QString kByIdFolder;

    // What the system reports now; links are looked for in byIdFolder.
    static QList<Port> systemPorts(const QString &byIdFolder = kByIdFolder);

    // The links in folder that lead to device.
    static QStringList linksTo(const QString &device, const QString &folder);

    // The list as text: each port with what is known of it, marked with the comm ports whose
    // device (by path, links resolved) it is, then a line for each comm port not among them.
    static QString describe(const QList<Port> &ports, const QString &port1Device,
                            const QString &port2Device);

private:
    // The path with every link resolved; the path itself when it does not exist.
    static QString resolved(const QString &path);
};
