#include "regularfilecheck.h"

#include "commport.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDeviceBehind = QStringLiteral("the device behind ");

bool isDevice(const struct stat &status)
{
    return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

} // namespace

std::optional<QString> RegularFileCheck::whatItIs(const struct stat &status,
                                                  const QList<Port> &ports)
{
    for (const RegularFileCheck::Port &port : ports) {
        struct stat device = {};
        if (!port.device.isEmpty() &&
            ::stat(QFile::encodeName(port.device).constData(), &device) == 0 &&
            RegularFileCheck::sameFile(status, device))
            return kDeviceBehind + port.name;
    }
    const mode_t type = status.st_mode & S_IFMT;
    switch (type) {
    case S_IFREG:
        return std::nullopt;
    case S_IFIFO:
        return QStringLiteral("a FIFO, not a regular file");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device, not a regular file");
    case S_IFSOCK:
        return QStringLiteral("a socket, not a regular file");
    case S_IFDIR:
        return QStringLiteral("a folder, not a regular file");
    default:
        return QStringLiteral("not a regular file");
    }
}

QList<RegularFileCheck::Port> RegularFileCheck::commPorts(const QString &port1Device,
                                                          const QString &port2Device)
{
    return {{CommPorts::name(CommPort::One), port1Device},
            {CommPorts::name(CommPort::Two), port2Device}};
}

std::optional<QString> RegularFileCheck::refusal(const QString &path, const QList<Port> &ports)
{
    ResolvedPath resolved;
    if (!resolved.resolve(path, ResolvedPath::Links::Followed)) {
        if (resolved.errorNumber() == ELOOP)
            return resolved.error();
        return std::nullopt; // nothing to be seen: the open says why
    }
    return refusal(resolved, ports);
}

std::optional<QString> RegularFileCheck::refusal(const ResolvedPath &resolved,
                                                 const QList<Port> &ports)
{
    struct stat status = {};
    if (!resolved.status(&status))
        return std::nullopt; // nothing there yet (a save makes it), or the open says why
    const std::optional<QString> what = whatItIs(status, ports);
    if (!what)
        return std::nullopt;
    if (!resolved.stream().isEmpty())
        return QStringLiteral("it is %1, %2").arg(resolved.stream(), *what);
    if (resolved.throughLink())
        return QStringLiteral("it is a link to %1, %2").arg(resolved.path(), *what);
    return QStringLiteral("it is %1").arg(*what);
}

std::optional<QString> RegularFileCheck::refusal(int descriptor, const QList<Port> &ports)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const std::optional<QString> what = whatItIs(status, ports);
    if (!what)
        return std::nullopt;
    return QStringLiteral("it is %1").arg(*what);
}

std::optional<QString> RegularFileCheck::streamRefusal(int descriptor, const QList<Port> &ports,
                                                       const QString &instead)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const std::optional<QString> what = whatItIs(status, ports);
    // A port's device is a terminal too: it is named as the port.
    if (what && what->startsWith(kDeviceBehind))
        return QStringLiteral("it is %1").arg(*what);
    if (::isatty(descriptor))
        return QStringLiteral("it is a terminal, and an image is raw bytes: %1").arg(instead);
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is %1").arg(*what);
    return std::nullopt;
}

bool RegularFileCheck::sameFile(const struct stat &a, const struct stat &b)
{
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    // Two nodes for one device, say a copy made with mknod.
    return isDevice(a) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
}
