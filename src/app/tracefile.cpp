#include "tracefile.h"

#include "regularfilecheck.h"
#include "resolvedpath.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as any program's files are

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isDevice(const struct stat &status)
{
    return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

// Why the file with this status cannot take the trace, or nothing.
std::optional<QString> refusal(const struct stat &status, const QList<TraceFile::Line> &lines)
{
    for (const TraceFile::Line &line : lines) {
        struct stat device = {};
        if (::stat(QFile::encodeName(line.device).constData(), &device) == 0 &&
            RegularFileCheck::sameFile(status, device))
            return QStringLiteral("it is the device behind %1").arg(line.name);
    }
    if (isDevice(status))
        return QStringLiteral("it is a terminal or other device, not a file (--trace writes to "
                              "stderr)");
    return std::nullopt;
}

} // namespace

int TraceFile::open(const QString &path, const QList<Line> &lines, Mode mode, QString *error)
{
    // Links as a writer follows them; what is opened is the last name in the folder found.
    ResolvedPath target;
    if (!target.resolve(path, ResolvedPath::Links::Protected)) {
        *error = target.error();
        return -1;
    }
    // Before opening: opening a serial port alone already changes its modem lines.
    struct stat status = {};
    const bool existing = target.status(&status);
    if (existing) {
        if (const std::optional<QString> reason = refusal(status, lines)) {
            *error = *reason;
            return -1;
        }
    }

    // Without blocking, so that a FIFO with no reader fails at once instead of waiting for one.
    // No link is followed where the look found none, but for /proc's to one of the program's
    // own open files (/dev/stderr's, say), which is the only way there.
    const int kept = mode == Mode::Append ? O_APPEND : O_TRUNC;
    const int links = target.endsInOpenFile() ? 0 : O_NOFOLLOW;
    const int descriptor = ::openat(
        target.folder(), target.name().constData(),
        O_WRONLY | O_CREAT | kept | links | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (descriptor < 0) {
        const int cause = errno;
        *error = cause == ENXIO && existing && S_ISFIFO(status.st_mode)
                     ? QStringLiteral("it is a FIFO that no program is reading")
                     : systemError(cause);
        return -1;
    }
    // Closed again unless it is handed over: a file refused now is not held open.
    auto closing = qScopeGuard([descriptor] { static_cast<void>(::close(descriptor)); });

    // What was opened, which may not be what was looked at a moment before.
    if (::fstat(descriptor, &status) != 0) {
        *error = systemError(errno);
        return -1;
    }
    if (const std::optional<QString> reason = refusal(status, lines)) {
        *error = *reason;
        return -1;
    }
    // From here on writes wait as usual, for a FIFO whose reader is slow too.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        *error = systemError(errno);
        return -1;
    }
    closing.dismiss();
    return descriptor;
}
