#include "outputfile.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A new file's mode, narrowed by the umask as any program's new files are.
constexpr mode_t kNewFileMode = 0666;
// A file that takes another's place starts as its writer's alone, until it has the old file's
// permissions: nobody reads a half-written copy of a file that was not for them.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
// The name of the file beside the target: the target's, a dot and this many random letters.
constexpr int kRandomLetters = 6;
constexpr int kMostTries = 100;
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray randomLetters()
{
    QByteArray letters;
    for (int i = 0; i < kRandomLetters; ++i)
        letters += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return letters;
}

} // namespace

OutputFile::OutputFile(const QString &path, const QList<RegularFileCheck::Port> &ports)
    : path_(path), ports_(ports)
{}

// A file that was not committed is removed.
OutputFile::~OutputFile()
{
    removeTemporary();
}

bool OutputFile::open()
{
    if (!target_.resolve(path_, ResolvedPath::Links::Protected))
        return fail(target_.error());
    std::optional<struct stat> old;
    if (!lookAtTarget(&old))
        return false;
    // A file that may not be written is not replaced either, though its folder would allow it.
    if (old && ::faccessat(target_.folder(), target_.name().constData(), W_OK,
                           AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EACCES)
            return fail(QStringLiteral("the file is read-only for this user"));
        return failWith(errno);
    }
    return makeTemporary(old.has_value());
}

bool OutputFile::lookAtTarget(std::optional<struct stat> *old)
{
    struct stat status = {};
    if (!target_.status(&status)) {
        if (errno == ENOENT)
            return true;
        return failWith(errno);
    }
    // What took the name since the look: a link is neither written through nor replaced.
    if (S_ISLNK(status.st_mode))
        return fail(QStringLiteral("it was replaced by a link while the save was under way"));
    RegularFileCheck check(ports_);
    if (!check.accepts(target_))
        return fail(check.error());
    // Reached only through the program's own open file: there is no name to give a new file.
    if (target_.endsInOpenFile())
        return fail(QStringLiteral("it leads to a file that no longer has a name"));
    *old = status;
    return true;
}

bool OutputFile::makeTemporary(bool replacing)
{
    for (int tries = 0; tries < kMostTries; ++tries) {
        const QByteArray name = target_.name() + '.' + randomLetters();
        temporary_ = ::openat(target_.folder(), name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              replacing ? kPrivateMode : kNewFileMode);
        if (temporary_ >= 0) {
            temporaryName_ = name;
            return true;
        }
        if (errno != EEXIST)
            return failWith(errno);
    }
    return failWith(EEXIST);
}

bool OutputFile::commit(const QByteArray &content)
{
    if (temporary_ < 0)
        return fail(QStringLiteral("the file was not opened"));
    // Whatever took the name since the open is not replaced either; the old file as it is now.
    std::optional<struct stat> old;
    if (!lookAtTarget(&old))
        return false;
    // Straight to the descriptor: every byte is known to be written, or why not.
    if (!writeAll(temporary_, content))
        return false;
    if (old && !takeOver(*old))
        return false;
    // On the disk before it takes the name, so that a crash cannot leave an empty file there.
    if (::fsync(temporary_) != 0)
        return fail(QStringLiteral("cannot put it on the disk: %1").arg(systemError(errno)));
    const int descriptor = temporary_;
    temporary_ = -1;
    if (::close(descriptor) != 0) {
        const int cause = errno;
        removeTemporary();
        return failWith(cause);
    }
    if (::renameat(target_.folder(), temporaryName_.constData(), target_.folder(),
                   target_.name().constData()) != 0)
        return failWith(errno);
    temporaryName_.clear();
    return true;
}

bool OutputFile::takeOver(const struct stat &old)
{
    struct stat now = {};
    if (::fstat(temporary_, &now) != 0)
        return failWith(errno);
    // Root's copy of a user's file stays the user's, or its owner could no longer read it. A
    // user may give it only a group of theirs: where the old one's is not, the copy is theirs,
    // as any editor's is.
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(temporary_, old.st_uid, old.st_gid) != 0 &&
            (::geteuid() == 0 || errno != EPERM))
            return fail(QStringLiteral("cannot give the new file the old one's owner and group: "
                                       "%1")
                            .arg(systemError(errno)));
    }
    // After the owner: giving a file away takes its set-user and set-group bits.
    if (::fchmod(temporary_, old.st_mode & kPermissionBits) != 0)
        return fail(QStringLiteral("cannot give the new file the old one's permissions: %1")
                        .arg(systemError(errno)));
    return true;
}

bool OutputFile::writeAll(int descriptor, const QByteArray &content)
{
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t count = ::write(descriptor, content.constData() + written,
                                      static_cast<size_t>(content.size() - written));
        // A short write is followed by one that says why it was short (ENOSPC, EFBIG); a stop
        // interrupts the write (EINTR) rather than have it start again.
        if (count < 0)
            return failWith(errno);
        if (count == 0)
            return fail(QStringLiteral("the disk took no more bytes after %1 of %2")
                            .arg(written)
                            .arg(content.size()));
        written += count;
    }
    return true;
}

void OutputFile::removeTemporary()
{
    if (temporary_ >= 0) {
        static_cast<void>(::close(temporary_)); // about to be removed: nothing in it to keep
        temporary_ = -1;
    }
    // One that will not go is left as the system left it: the save has failed already, and the
    // target is as it was.
    if (!temporaryName_.isEmpty() && target_.folder() >= 0)
        static_cast<void>(::unlinkat(target_.folder(), temporaryName_.constData(), 0));
    temporaryName_.clear();
}

bool OutputFile::failWith(int error)
{
    if (error == EROFS)
        return fail(QStringLiteral("it is on a read-only file system"));
    return fail(systemError(error));
}

bool OutputFile::fail(const QString &reason)
{
    error_ = reason;
    // Gone at once: the file beside the target, which never takes its name.
    removeTemporary();
    return false;
}
