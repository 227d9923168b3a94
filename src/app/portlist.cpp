#include "portlist.h"

#include "commport.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

constexpr int kLabelWidth = -15; // left-aligned

struct PortDevice
{
    CommPort port;
    QString device;
};

void addDetail(QString &text, const QString &label, const QString &value)
{
    if (!value.isEmpty())
        text += QStringLiteral("    %1%2\n").arg(label + QChar(':'), kLabelWidth).arg(value);
}

} // namespace

const QString PortList::kByIdFolder = QStringLiteral("/dev/serial/by-id");

QList<PortList::Port> PortList::systemPorts(const QString &byIdFolder)
{
    QList<Port> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        Port port{info.systemLocation(), info.description(), info.manufacturer(),
                  info.serialNumber(), QStringList()};
        port.byId = linksTo(port.device, byIdFolder);
        ports.append(port);
    }
    return ports;
}

QStringList PortList::linksTo(const QString &device, const QString &folder)
{
    const QString target = resolved(device);
    QStringList links;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() && entry.canonicalFilePath() == target)
            links.append(entry.absoluteFilePath());
    }
    return links;
}

QString PortList::describe(const QList<Port> &ports, const QString &port1Device,
                           const QString &port2Device)
{
    const PortDevice commPorts[] = {{CommPort::One, port1Device}, {CommPort::Two, port2Device}};
    bool found[] = {false, false};

    QString text;
    if (ports.isEmpty())
        text += QStringLiteral("The system reports no serial ports.\n");
    for (const Port &port : ports) {
        QStringList marks;
        for (int i = 0; i < static_cast<int>(std::size(commPorts)); ++i) {
            if (resolved(commPorts[i].device) == resolved(port.device)) {
                marks << CommPorts::name(commPorts[i].port);
                found[i] = true;
            }
        }
        text += port.device;
        if (!marks.isEmpty())
            text += QStringLiteral("  [%1]").arg(marks.join(QStringLiteral(", ")));
        text += QChar('\n');
        addDetail(text, QStringLiteral("description"), port.description);
        addDetail(text, QStringLiteral("manufacturer"), port.manufacturer);
        addDetail(text, QStringLiteral("serial number"), port.serialNumber);
        for (const QString &link : port.byId)
            addDetail(text, QStringLiteral("by-id"), link);
    }

    for (int i = 0; i < static_cast<int>(std::size(commPorts)); ++i) {
        if (found[i])
            continue;
        const QString &device = commPorts[i].device;
        QString shown = device;
        if (resolved(device) != device)
            shown += QStringLiteral(" (%1)").arg(resolved(device));
        text += QStringLiteral("%1 is %2, not among the ports the system reports%3.\n")
                    .arg(CommPorts::name(commPorts[i].port), shown,
                         QFileInfo::exists(device) ? QString()
                                                   : QStringLiteral(" (it does not exist)"));
    }
    return text;
}

QString PortList::resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
