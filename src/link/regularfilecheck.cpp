/*
 * Decides whether a path or an open descriptor may serve as a file, going by what stat() tells of
 * it. The checks share whatItIs(), which returns an empty string for a regular file and the words
 * of the refusal for anything else, with the configured ports' devices named as such. Each check
 * clears error_ first and refuse() fills it, so the text belongs to the latest check.
 * acceptsStream() is the looser one: it also lets through pipes, sockets and devices that are not
 * terminals.
 */
#include "regularfilecheck.h"

#include "commport.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// acceptsStream() recognises a port's device by this prefix, so portBehind() must keep starting
// its answer with it.
const QString kDeviceBehind = QStringLiteral("the device behind ");

bool isDevice(const struct stat &status)
{
    return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

} // namespace

RegularFileCheck::RegularFileCheck(const QList<Port> &ports) : ports_(ports) {}

QList<RegularFileCheck::Port> RegularFileCheck::commPorts(const QString &port1Device,
                                                          const QString &port2Device)
{
    return {{CommPorts::name(CommPort::One), port1Device},
            {CommPorts::name(CommPort::Two), port2Device}};
}

// The devices are looked up afresh at each call, so one plugged in since the last check is found.
// An unset or absent device matches nothing.
QString RegularFileCheck::portBehind(const struct stat &status) const
{
    for (const RegularFileCheck::Port &port : ports_) {
        struct stat device = {};
        if (!port.device.isEmpty() &&
            ::stat(QFile::encodeName(port.device).constData(), &device) == 0 &&
            RegularFileCheck::sameFile(status, device))
            return kDeviceBehind + port.name;
    }
    return QString();
}

// The ports are asked before the file type; otherwise a port's device would be called just "a
// device". An empty result means a regular file that is no port's device.
QString RegularFileCheck::whatItIs(const struct stat &status) const
{
    if (const QString port = portBehind(status); !port.isEmpty())
        return port;
    const mode_t type = status.st_mode & S_IFMT;
    switch (type) {
    case S_IFREG:
        return QString();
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

bool RegularFileCheck::refuse(const QString &reason)
{
    error_ = reason;
    return false;
}

bool RegularFileCheck::accepts(const QString &path)
{
    error_.clear();
    ResolvedPath resolved;
    if (!resolved.resolve(path, ResolvedPath::Links::Followed)) {
        // A loop of links is the one failure to resolve that is refused here, with the resolver's
        // own words.
        if (resolved.errorNumber() == ELOOP)
            return refuse(resolved.error());
        return true; // nothing to be seen: the open says why
    }
    return accepts(resolved);
}

bool RegularFileCheck::accepts(const ResolvedPath &resolved)
{
    error_.clear();
    struct stat status = {};
    if (!resolved.status(&status))
        return true; // nothing there yet (a save makes it), or the open says why
    const QString what = whatItIs(status);
    if (what.isEmpty())
        return true;
    if (!resolved.stream().isEmpty())
        return refuse(QStringLiteral("it is %1, %2").arg(resolved.stream(), what));
    // A link to a FIFO at /tmp/p gives "it is a link to /tmp/p, a FIFO, not a regular file", so
    // the operator sees where the name leads.
    if (resolved.throughLink())
        return refuse(QStringLiteral("it is a link to %1, %2").arg(resolved.path(), what));
    return refuse(QStringLiteral("it is %1").arg(what));
}

// Judges the file actually opened, whatever its name leads to by now. Unlike the path checks, a
// failing status is a refusal here.
bool RegularFileCheck::accepts(int descriptor)
{
    error_.clear();
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    const QString what = whatItIs(status);
    if (what.isEmpty())
        return true;
    return refuse(QStringLiteral("it is %1").arg(what));
}

bool RegularFileCheck::acceptsStream(int descriptor, const QString &instead)
{
    error_.clear();
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    const QString what = whatItIs(status);
    // A port's device is a terminal too: it is named as the port.
    if (what.startsWith(kDeviceBehind))
        return refuse(QStringLiteral("it is %1").arg(what));
    // Comes after the port check, since a serial device also answers isatty() and would lose its
    // port name.
    if (::isatty(descriptor))
        return refuse(
            QStringLiteral("it is a terminal, and an image is raw bytes: %1").arg(instead));
    if (S_ISDIR(status.st_mode))
        return refuse(QStringLiteral("it is %1").arg(what));
    return true;
}

// Device and inode numbers together identify a file. The device number st_rdev means something
// only for device nodes, and character and block devices are numbered apart, so 4:64 of one kind
// is not 4:64 of the other.
bool RegularFileCheck::sameFile(const struct stat &a, const struct stat &b)
{
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    // Two nodes for one device, say a copy made with mknod.
    return isDevice(a) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
}
