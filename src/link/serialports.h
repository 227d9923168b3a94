#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial ports the system reports at this moment, with what it knows of each and the stable
// /dev/serial/by-id names that lead to them. Looked up only when asked: nothing here watches.
class SerialPorts
{
public:
    struct Port
    {
        QString device; // the path the port opens by
        QString description;
        QString manufacturer;
        QString serialNumber;
        QStringList byId; // stable links to it, where the system makes them

        // The name to choose it by: the first stable link, else the device.
        QString stableName() const;
    };

    static const QString kByIdFolder;

    // What the system reports now; links are looked for in byIdFolder.
    static QList<Port> present(const QString &byIdFolder = kByIdFolder);

    // The links in folder that lead to device.
    static QStringList linksTo(const QString &device, const QString &folder);

    // The path with every link resolved; the path itself when it does not exist.
    static QString resolved(const QString &path);
};
