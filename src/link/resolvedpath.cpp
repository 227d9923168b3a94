#include "resolvedpath.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the system follows in one path before it says ELOOP.
constexpr int kMostLinks = 40;
constexpr char kSeparator = '/';
const QByteArray kHere(".");
const QByteArray kUp("..");
// What /proc says for an open file whose name is gone.
const QByteArray kDeleted(" (deleted)");
// What comes after the kind of an open file that is not in a folder: "pipe:[1234]".
constexpr char kKindMark = ':';
const QString kStreams[] = {QStringLiteral("the standard input"),
                            QStringLiteral("the standard output"),
                            QStringLiteral("the standard error")};
// A folder of /proc that lists the program's open files by number: its own, or one thread's.
const QRegularExpression kOwnDescriptors(QStringLiteral("^/proc/(\\d+)(/task/\\d+)?/fd$"));

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The user's name, or the number where it has none.
QString userName(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

bool onProc(int folder)
{
    struct statfs system = {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith(kSeparator) ? folder + name : folder + kSeparator + name;
}

QByteArray parentOf(const QByteArray &folder)
{
    const qsizetype last = folder.lastIndexOf(kSeparator);
    return last <= 0 ? QByteArray(1, kSeparator) : folder.left(last);
}

// What the link says, read from the link itself so that it is the one whose owner was seen.
bool readLink(int link, QByteArray *target)
{
    for (qsizetype size = PATH_MAX;; size *= 2) {
        target->resize(size);
        const ssize_t got = ::readlinkat(link, "", target->data(), std::size_t(size));
        if (got < 0)
            return false;
        if (got < size) {
            target->truncate(got);
            return true;
        }
    }
}

// The names of a path, in order, with no empty ones: "a//b/" has a and b.
std::deque<QByteArray> namesIn(const QByteArray &path)
{
    std::deque<QByteArray> names;
    for (const QByteArray &name : path.split(kSeparator)) {
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

void closeIfOpen(int descriptor)
{
    if (descriptor >= 0)
        static_cast<void>(::close(descriptor)); // opened only to look through: nothing to lose
}

} // namespace

ResolvedPath::~ResolvedPath()
{
    closeIfOpen(folder_);
}

void ResolvedPath::reset()
{
    closeIfOpen(folder_);
    folder_ = -1;
    folderPath_.clear();
    name_.clear();
    endsInOpenFile_ = false;
    throughLink_ = false;
    stream_.clear();
    error_.clear();
    errorNumber_ = 0;
}

bool ResolvedPath::fail(int number)
{
    errorNumber_ = number;
    error_ = number == ELOOP ? QStringLiteral("it is a loop of links that never reaches a file")
                             : systemError(number);
    closeIfOpen(folder_);
    folder_ = -1;
    return false;
}

ResolvedPath::Step ResolvedPath::failedStep(int number)
{
    return fail(number) ? Step::GoOn : Step::Failed;
}

bool ResolvedPath::refuse(const QString &reason)
{
    errorNumber_ = 0;
    error_ = reason;
    closeIfOpen(folder_);
    folder_ = -1;
    return false;
}

bool ResolvedPath::resolve(const QString &path, Links links)
{
    reset();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return fail(ENOENT);
    std::deque<QByteArray> names = namesIn(native);
    if (!startAt(native.startsWith(kSeparator)))
        return false;

    int followed = 0;
    while (!names.empty()) {
        const QByteArray name = names.front();
        names.pop_front();
        if (name == kHere)
            continue;
        const bool last = names.empty();
        if (name == kUp) {
            const int parent = ::openat(folder_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0)
                return fail(errno);
            moveTo(parent, parentOf(folderPath_));
            continue;
        }
        // The name itself, a link not followed, so that what is seen is what is then used.
        const int node = ::openat(folder_, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (node < 0) {
            // Nothing there yet: a save makes it.
            if (errno == ENOENT && last) {
                name_ = name;
                return true;
            }
            return fail(errno);
        }
        struct stat status = {};
        if (::fstat(node, &status) != 0) {
            const int cause = errno;
            closeIfOpen(node);
            return fail(cause);
        }
        if (S_ISLNK(status.st_mode)) {
            const Step step = followLink(node, status, {name, last, links}, &followed, &names);
            if (step != Step::GoOn)
                return step == Step::Done;
            continue;
        }
        if (last) {
            closeIfOpen(node);
            name_ = name;
            return true;
        }
        if (!S_ISDIR(status.st_mode)) {
            closeIfOpen(node);
            return fail(ENOTDIR);
        }
        moveTo(node, joined(folderPath_, name));
    }
    // The path ends in a folder ("/", "..", a link to one): that folder is its last name.
    name_ = kHere;
    return true;
}

bool ResolvedPath::startAt(bool absolute)
{
    folder_ = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        return fail(errno);
    if (absolute) {
        folderPath_ = QByteArray(1, kSeparator);
        return true;
    }
    std::vector<char> here(PATH_MAX);
    if (!::getcwd(here.data(), here.size()))
        return fail(errno);
    folderPath_ = here.data();
    return true;
}

void ResolvedPath::moveTo(int folder, const QByteArray &folderPath)
{
    closeIfOpen(folder_);
    folder_ = folder;
    folderPath_ = folderPath;
}

ResolvedPath::Step ResolvedPath::followLink(int node, const struct stat &status, const Name &link,
                                            int *followed, std::deque<QByteArray> *names)
{
    QByteArray target;
    const bool read = readLink(node, &target);
    const int cause = errno;
    closeIfOpen(node);
    if (!read)
        return failedStep(cause);
    if (++*followed > kMostLinks)
        return failedStep(ELOOP);
    const QByteArray linkPath = joined(folderPath_, link.name);
    if (link.links == Links::Protected && !mayFollow(folder_, status, linkPath))
        return Step::Failed;
    throughLink_ = true;
    const bool inProc = onProc(folder_);
    if (inProc)
        noteStream(folderPath_, link.name);
    // /proc's link to an open pipe or socket ("pipe:[1234]") or to a deleted file:
    // nothing to follow by name. Its other links (/proc/self) are links as any.
    const bool opened =
        target.endsWith(kDeleted) || (!target.startsWith(kSeparator) && target.contains(kKindMark));
    if (inProc && opened) {
        if (!link.last)
            return failedStep(ENOTDIR);
        name_ = link.name;
        endsInOpenFile_ = true;
        return Step::Done;
    }
    const std::deque<QByteArray> more = namesIn(target);
    names->insert(names->begin(), more.begin(), more.end());
    if (target.startsWith(kSeparator)) {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return failedStep(errno);
        moveTo(root, QByteArray(1, kSeparator));
    }
    return Step::GoOn;
}

bool ResolvedPath::mayFollow(int folder, const struct stat &link, const QByteArray &linkPath)
{
    struct stat holder = {};
    if (::fstat(folder, &holder) != 0)
        return fail(errno);
    const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
    const uid_t user = ::geteuid();
    if (!shared || link.st_uid == user || link.st_uid == holder.st_uid)
        return true;
    return refuse(QStringLiteral("%1 is a link owned by %2 in %3, a folder every user may write "
                                 "to; there only a link of the folder's owner (%4) or of the user "
                                 "running this program (%5) is followed")
                      .arg(QFile::decodeName(linkPath), userName(link.st_uid),
                           QFile::decodeName(folderPath_), userName(holder.st_uid),
                           userName(user)));
}

void ResolvedPath::noteStream(const QByteArray &folderPath, const QByteArray &name)
{
    const QRegularExpressionMatch match = kOwnDescriptors.match(QFile::decodeName(folderPath));
    if (!match.hasMatch() || match.captured(1).toLongLong() != ::getpid())
        return;
    bool number = false;
    const int descriptor = name.toInt(&number);
    if (number && descriptor >= 0 && descriptor < int(std::size(kStreams)))
        stream_ = kStreams[descriptor];
}

QString ResolvedPath::path() const
{
    return QFile::decodeName(name_ == kHere ? folderPath_ : joined(folderPath_, name_));
}

bool ResolvedPath::status(struct stat *status) const
{
    if (folder_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fstatat(folder_, name_.constData(), status,
                     endsInOpenFile_ ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}
