#include "portlockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/major.h>
#include <sys/sysmacros.h>
#endif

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

// A process's stat line is a few hundred bytes; the fields wanted come early in it.
constexpr std::size_t kStatLineBytes = 1024;
// Counted from the first field after the process's name: the state, the parent, the process
// group, the session, then the controlling terminal.
constexpr qsizetype kTerminalField = 4;

bool isDecimalText(const QByteArray &content)
{
    return std::all_of(content.cbegin(), content.cend(), [](char byte) {
        return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '\t' || byte == '\r' ||
               byte == '\n';
    });
}

// Where serial programs put their locks: the folders of the Filesystem Hierarchy Standard and of
// the older systems, and the temp folder QSerialPort falls back to. /var/lock is often a link to
// /run/lock: a folder is read once, under the first name it is listed by, which is the one the
// operator knows.
QStringList lockFolders()
{
    const QStringList inUse{
        QStringLiteral("/var/lock"),       QStringLiteral("/run/lock"),
        QStringLiteral("/etc/locks"),      QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QDir::tempPath(),
    };
    QStringList found;
    QStringList canonicals;
    for (const QString &folder : inUse) {
        const QFileInfo info(folder);
        const QString canonical = info.canonicalFilePath(); // empty when it does not exist
        if (info.isDir() && !canonical.isEmpty() && !canonicals.contains(canonical)) {
            canonicals.append(canonical);
            found.append(folder);
        }
    }
    return found;
}

// QSerialPort's own folders, in the order it tries them.
QStringList qtLockFolders()
{
    return {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
}

// The same name in the same folder, whichever names the folder has.
bool sameFile(const QString &one, const QString &other)
{
    if (one.isEmpty() || other.isEmpty() ||
        QFileInfo(one).fileName() != QFileInfo(other).fileName())
        return false;
    const QString oneFolder = QFileInfo(QFileInfo(one).path()).canonicalFilePath();
    return !oneFolder.isEmpty() &&
           oneFolder == QFileInfo(QFileInfo(other).path()).canonicalFilePath();
}

PortLockFiles::Node nodeOf(mode_t mode)
{
    using Node = PortLockFiles::Node;
    if (S_ISFIFO(mode))
        return Node::Fifo;
    if (S_ISCHR(mode))
        return Node::CharacterDevice;
    if (S_ISBLK(mode))
        return Node::BlockDevice;
    if (S_ISSOCK(mode))
        return Node::Socket;
    if (S_ISDIR(mode))
        return Node::Folder;
    return Node::Other;
}

// Whether this user may remove the name from its folder: write access to the folder, and in a
// sticky folder (/run/lock, /tmp) only as the file's owner, the folder's or root.
bool mayRemove(const QString &path, uid_t fileOwner)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    struct stat status = {};
    if (::stat(folder.constData(), &status) != 0 || ::access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    const uid_t user = ::geteuid();
    return (status.st_mode & S_ISVTX) == 0 || user == 0 || user == fileOwner ||
           user == status.st_uid;
}

// What stands under a lock's name: the bytes of a file, read through a descriptor that can
// neither wait nor become our terminal, or what it is when it is no file.
struct LockNode
{
    bool exists = false;
    std::optional<QByteArray> content; // nothing: no file, or a file we may not read
    bool isFile = false;
    PortLockFiles::Node node = PortLockFiles::Node::Other;
    QString linkTarget; // empty when it is no link
    uid_t owner = 0;
};

LockNode lockNode(const QString &path)
{
    using Node = PortLockFiles::Node;
    LockNode found;
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return found; // none, or in a folder we may not search: QSerialPort meets it and decides
    found.exists = true;
    found.owner = status.st_uid;
    const bool isLink = S_ISLNK(status.st_mode);
    if (isLink) {
        found.linkTarget = QFile::symLinkTarget(path);
        if (::stat(name.constData(), &status) != 0) {
            found.node = errno == ELOOP                        ? Node::LinkLoop
                         : errno == ENOENT || errno == ENOTDIR ? Node::Missing
                                                               : Node::Other;
            return found;
        }
    }
    if (!S_ISREG(status.st_mode)) {
        found.node = nodeOf(status.st_mode);
        return found;
    }
    found.isFile = true;
    // Looked at again through the descriptor: what was a file a moment ago may have been swapped
    // for a FIFO, which must not make the open wait.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                        (isLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        // A link put there meanwhile is looked at on the next open; any other failure is a file
        // we may not read, which QSerialPort meets and decides on.
        return found;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        found.isFile = false;
        found.node = nodeOf(status.st_mode);
        ::close(descriptor);
        return found;
    }
    QByteArray content(kMostLockBytes, Qt::Uninitialized);
    const ssize_t got = ::read(descriptor, content.data(), static_cast<size_t>(content.size()));
    ::close(descriptor);
    if (got >= 0) {
        content.truncate(static_cast<qsizetype>(got));
        found.content = content;
    }
    return found;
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

QString PortLockFiles::qtLockPath(const QString &devicePath)
{
    const QString name = QStringLiteral("/") + fileName(devicePath);
    for (const QString &folder : qtLockFolders()) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
    return QString();
}

PortLockFiles::Finding PortLockFiles::look(const QString &devicePath)
{
    return look(devicePath, lockFolders(), qtLockPath(devicePath));
}

PortLockFiles::Finding PortLockFiles::look(const QString &devicePath, const QStringList &folders,
                                           const QString &qtLockPath)
{
    const QString name = fileName(devicePath);
    QStringList paths;
    for (const QString &folder : folders)
        paths.append(QDir(folder).filePath(name));
    if (!qtLockPath.isEmpty() &&
        std::none_of(paths.cbegin(), paths.cend(),
                     [&](const QString &path) { return sameFile(path, qtLockPath); }))
        paths.append(qtLockPath);

    for (const QString &path : paths) {
        const LockNode lock = lockNode(path);
        if (!lock.exists)
            continue;
        Finding finding;
        finding.path = path;
        finding.removable = mayRemove(path, lock.owner);
        if (!lock.isFile) {
            finding.verdict = Finding::Verdict::NotAFile;
            finding.node = lock.node;
            finding.linkTarget = lock.linkTarget;
            return finding;
        }
        if (!lock.content)
            continue; // a file we may not read: QSerialPort meets it and decides
        const std::optional<pid_t> holder = holderIn(*lock.content);
        if (!holder) {
            finding.verdict = Finding::Verdict::NoNumber;
            return finding;
        }
        // A lock of our own is QSerialPort's, which knows its own locks.
        if (*holder == ::getpid())
            continue;
        // Of the others' locks, only the one where QSerialPort puts its own stands in its way.
        const bool qtMeetsIt = sameFile(path, qtLockPath);
        // Another user's process is alive too: only the signal is not ours to send.
        if (::kill(*holder, 0) == 0 || errno == EPERM) {
            if (!numberGivenAgain(*lock.content, *holder)) {
                finding.verdict = Finding::Verdict::Held;
                finding.holder = *holder;
                return finding;
            }
            // Stale to QSerialPort, which removes it, unless it may not.
            if (qtMeetsIt && !finding.removable) {
                finding.verdict = Finding::Verdict::StaleKept;
                return finding;
            }
            continue;
        }
        // The holder is gone, so the lock is stale whatever its form: removed, as QSerialPort
        // removes a stale one of its own, it cannot block the port.
        if (errno == ESRCH && !QFile::remove(path) && qtMeetsIt) {
            finding.verdict = Finding::Verdict::StaleKept;
            return finding;
        }
    }
    return Finding();
}

std::optional<pid_t> PortLockFiles::otherSessionOn(const QString &devicePath)
{
#ifdef Q_OS_LINUX
    struct stat device = {};
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return std::nullopt;
    const unsigned kind = major(device.st_rdev);
    const bool pseudoTerminal =
        kind == PTY_SLAVE_MAJOR ||
        (kind >= UNIX98_PTY_SLAVE_MAJOR && kind < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
    if (!pseudoTerminal)
        return std::nullopt;

    // A session's terminal is its leader's: it is given up for the whole session when the leader
    // ends. So only the leaders are read, told from the others by a system call that costs far
    // less than reading a process's stat line; they are a few of all the processes as a rule.
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    const pid_t ownSession = ::getsid(0);
    std::optional<pid_t> found;
    while (const dirent *entry = ::readdir(processes)) {
        bool isNumber = false;
        const pid_t process = static_cast<pid_t>(QByteArray(entry->d_name).toInt(&isNumber));
        if (!isNumber || process <= 0 || process == ownSession || ::getsid(process) != process)
            continue;
        const QByteArray statName = QByteArray(entry->d_name) + "/stat";
        const int descriptor =
            ::openat(::dirfd(processes), statName.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            continue; // gone meanwhile, or hidden from us
        char line[kStatLineBytes];
        const ssize_t got = ::read(descriptor, line, sizeof line);
        ::close(descriptor);
        if (got <= 0)
            continue;
        // The controlling terminal comes after the process's name, which is in parentheses and
        // may hold anything itself, spaces and parentheses too.
        const QByteArray text(line, static_cast<qsizetype>(got));
        const qsizetype nameEnd = text.lastIndexOf(')');
        if (nameEnd < 0)
            continue;
        const QList<QByteArray> fields = text.mid(nameEnd + 1).simplified().split(' ');
        if (fields.size() <= kTerminalField)
            continue;
        // Written as a signed number, which the high bits of a large minor make negative.
        const auto terminal =
            static_cast<dev_t>(static_cast<unsigned>(fields.at(kTerminalField).toInt()));
        if (major(terminal) == kind && minor(terminal) == minor(device.st_rdev)) {
            found = process;
            break;
        }
    }
    ::closedir(processes);
    return found;
#else
    Q_UNUSED(devicePath);
    return std::nullopt;
#endif
}

QString PortLockFiles::programName(pid_t process)
{
    // Readable for every process, unlike its executable's link, and what ps shows.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(kMostLockBytes)).trimmed();
}
