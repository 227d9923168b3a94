/*
 * Writes a list of serial ports as text for the operator and shows where the two comm ports stand
 * in it. SerialPorts finds the ports and resolves links. describe() works on the list it is given,
 * but asks the file system about the comm ports' devices when it runs.
 */
#include "portlist.h"

#include "commport.h"

#include <QFileInfo>

namespace {

// A negative field width in arg() pads on the right, which lines up the values.
constexpr int kLabelWidth = -15; // left-aligned

struct PortDevice
{
    CommPort port;
    QString device;
};

// A detail the system does not know leaves no line at all. The value is filled in last, so a
// percent sign in it stays as it is.
void addDetail(QString &text, const QString &label, const QString &value)
{
    if (!value.isEmpty())
        text += QStringLiteral("    %1%2\n").arg(label + QLatin1Char(':'), kLabelWidth).arg(value);
}

} // namespace

QList<PortList::Port> PortList::systemPorts(const QString &byIdFolder)
{
    return SerialPorts::present(byIdFolder);
}

QStringList PortList::linksTo(const QString &device, const QString &folder)
{
    return SerialPorts::linksTo(device, folder);
}

QString PortList::describe(const QList<Port> &ports, const QString &port1Device,
                           const QString &port2Device)
{
    // found runs parallel to this array: the same index means the same comm port in both.
    const PortDevice commPorts[] = {{CommPort::One, port1Device}, {CommPort::Two, port2Device}};
    bool found[] = {false, false};

    QString text;
    if (ports.isEmpty())
        text += QStringLiteral("The system reports no serial ports.\n");
    for (const Port &port : ports) {
        QStringList marks;
        for (int i = 0; i < static_cast<int>(std::size(commPorts)); ++i) {
            // Both sides are resolved, so a device given as a by-id link matches the port it leads
            // to. Both comm ports may match one port, hence a list of marks and no early exit.
            if (SerialPorts::resolved(commPorts[i].device) == SerialPorts::resolved(port.device)) {
                marks << CommPorts::name(commPorts[i].port);
                found[i] = true;
            }
        }
        text += port.device;
        if (!marks.isEmpty())
            text += QStringLiteral("  [%1]").arg(marks.join(QStringLiteral(", ")));
        text += QLatin1Char('\n');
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
        // The resolved path is added only where it tells something new, as for a link.
        if (SerialPorts::resolved(device) != device)
            shown += QStringLiteral(" (%1)").arg(SerialPorts::resolved(device));
        // exists() follows links, so a link whose target is gone counts as not existing. All three
        // texts go into one arg() call, which keeps a percent sign in a path from being filled.
        text += QStringLiteral("%1 is %2, not among the ports the system reports%3.\n")
                    .arg(CommPorts::name(commPorts[i].port), shown,
                         QFileInfo::exists(device) ? QString()
                                                   : QStringLiteral(" (it does not exist)"));
    }
    return text;
}
