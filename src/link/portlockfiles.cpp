#include "portlockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

const QString kDeviceFolder = QStringLiteral("/dev/");
const QString kLockPrefix = QStringLiteral("LCK..");
// What the system adds to the link to a process's executable once the file is gone.
const QString kDeletedSuffix = QStringLiteral(" (deleted)");

// The oldest programs wrote the number as the machine's own int, so their lock is exactly as long
// as one; a text lock of that length is all digits and spaces.
constexpr qsizetype kBinaryLockSize = sizeof(pid_t);

// Every form in use is a line or a few of numbers and names; a stray big file under a lock's name
// is not read whole.
constexpr qint64 kMostLockBytes = 4096;

bool isDecimalText(const QByteArray &content)
{
    return std::all_of(content.cbegin(), content.cend(), [](char byte) {
        return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '\t' || byte == '\r' ||
               byte == '\n';
    });
}

// Where serial programs put their locks: the folders of the Filesystem Hierarchy Standard and of
// the older systems, and the temp folder QSerialPort falls back to. /var/lock is often a link to
// /run/lock, and a folder read twice would be no harm but no use either.
QStringList lockFolders()
{
    const QStringList inUse{
        QStringLiteral("/var/lock"),       QStringLiteral("/run/lock"),
        QStringLiteral("/etc/locks"),      QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QDir::tempPath(),
    };
    QStringList found;
    for (const QString &folder : inUse) {
        const QFileInfo info(folder);
        const QString canonical = info.canonicalFilePath(); // empty when it does not exist
        if (info.isDir() && !canonical.isEmpty() && !found.contains(canonical))
            found.append(canonical);
    }
    return found;
}

// What a lock file holds, if it can be one.
std::optional<QByteArray> lockContent(const QString &path)
{
    // Only a regular file can be a lock, and a FIFO left under a lock's name in the temp folder
    // would hang the read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // one we may not read: QSerialPort meets it and decides
    return file.read(kMostLockBytes);
}

// The name of a running process's executable, as Qt writes it into its locks; empty when it
// cannot be seen (another user's process, as one who is not root).
QString executableName(pid_t process)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process));
    if (target.endsWith(kDeletedSuffix))
        target.chop(kDeletedSuffix.size());
    return QFileInfo(target).fileName();
}

// Whether a lock of Qt's form names a program other than the one that now has its number.
bool numberGivenAgain(const QByteArray &content, pid_t holder)
{
    const std::optional<PortLockFiles::QtNames> names = PortLockFiles::qtNamesIn(content);
    if (!names || (!names->host.isEmpty() && names->host != QSysInfo::machineHostName()))
        return false;
    const QString running = executableName(holder);
    return !running.isEmpty() && running != names->program;
}

} // namespace

std::optional<pid_t> PortLockFiles::holderIn(const QByteArray &content)
{
    qint64 number = 0;
    if (content.size() == kBinaryLockSize && !isDecimalText(content)) {
        pid_t binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        number = binary;
    } else {
        // Qt's lock goes on with the program's and the host's names, line by line; older versions
        // of minicom put their own name and their user's after the number, on the same line.
        const qsizetype lineEnd = content.indexOf('\n');
        const QByteArray firstLine = lineEnd < 0 ? content : content.left(lineEnd);
        bool isNumber = false;
        number = firstLine.simplified().split(' ').first().toLongLong(&isNumber);
        if (!isNumber)
            return std::nullopt;
    }
    // To kill() zero and the negative numbers name process groups, and no process has them.
    if (number <= 0 || number > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(number);
}

std::optional<PortLockFiles::QtNames> PortLockFiles::qtNamesIn(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    // The number alone on its line, then the program's name on the next.
    bool isNumber = false;
    if (lines.size() < 2 || lines.at(1).isEmpty() ||
        lines.at(0).trimmed().toLongLong(&isNumber) <= 0 || !isNumber)
        return std::nullopt;
    return QtNames{QString::fromUtf8(lines.at(1)),
                   lines.size() > 2 ? QString::fromUtf8(lines.at(2)) : QString()};
}

QString PortLockFiles::fileName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(kDeviceFolder))
        name.remove(0, kDeviceFolder.size());
    return kLockPrefix + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

std::optional<pid_t> PortLockFiles::liveHolder(const QString &devicePath)
{
    const QString name = fileName(devicePath);
    for (const QString &folder : lockFolders()) {
        const QString path = QDir(folder).filePath(name);
        const std::optional<QByteArray> content = lockContent(path);
        const std::optional<pid_t> holder =
            content ? PortLockFiles::holderIn(*content) : std::nullopt;
        // A lock of our own is QSerialPort's, which knows its own locks.
        if (!holder || *holder == ::getpid())
            continue;
        // Another user's process is alive too: only the signal is not ours to send.
        if (::kill(*holder, 0) == 0 || errno == EPERM) {
            if (numberGivenAgain(*content, *holder))
                continue;
            return holder;
        }
        // The holder is gone, so the lock is stale whatever its form: removed, as QSerialPort
        // removes a stale one of its own, it cannot block the port. One that cannot be removed
        // (another user's, in a sticky folder) QSerialPort meets and refuses in its own way.
        if (errno == ESRCH)
            static_cast<void>(QFile::remove(path));
    }
    return std::nullopt;
}

QString PortLockFiles::programName(pid_t process)
{
    // Readable for every process, unlike its executable's link, and what ps shows.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(kMostLockBytes)).trimmed();
}
