/*
 * Lists the serial ports the system reports and joins each to the links that lead to it. One pass
 * over the link folder builds a table keyed by resolved target, and each port's device path is
 * resolved the same way before the lookup, so both sides meet on one spelling. Nothing is kept
 * between calls.
 */
#include "serialports.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace {

// Every link in folder, by the path it leads to; read once for all the ports.
QHash<QString, QStringList> linksIn(const QString &folder)
{
    QHash<QString, QStringList> links;
    // Sorting by name settles which link comes first in each list, and so which one stableName()
    // picks.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A dangling link resolves to an empty path, which matches no existing device.
        if (entry.isSymLink())
            links[entry.canonicalFilePath()].append(entry.absoluteFilePath());
    }
    return links;
}

} // namespace

const QString SerialPorts::kByIdFolder = QStringLiteral("/dev/serial/by-id");

QString SerialPorts::Port::stableName() const
{
    return byId.isEmpty() ? device : byId.constFirst();
}

QList<SerialPorts::Port> SerialPorts::present(const QString &byIdFolder)
{
    const QHash<QString, QStringList> links = linksIn(byIdFolder);
    QList<Port> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        Port port{info.systemLocation(), info.description(), info.manufacturer(),
                  info.serialNumber(), QStringList()};
        port.byId = links.value(resolved(port.device));
        ports.append(port);
    }
    return ports;
}

QStringList SerialPorts::linksTo(const QString &device, const QString &folder)
{
    return linksIn(folder).value(resolved(device));
}

QString SerialPorts::resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
