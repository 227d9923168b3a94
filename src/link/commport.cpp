#include "commport.h"

namespace CommPorts {

int number(CommPort port)
{
    return static_cast<int>(port);
}

QString name(CommPort port)
{
    return QStringLiteral("Comm Port %1").arg(number(port));
}

QString defaultDevice(CommPort port)
{
    // ttyS0 is the first port, so the names count from 0.
    return QStringLiteral("/dev/ttyS%1").arg(number(port) - 1);
}

} // namespace CommPorts
