#include "inputfile.h"

#include "resolvedpath.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

InputFile::Content InputFile::read(const QString &path, const QList<RegularFileCheck::Port> &ports,
                                   qint64 most)
{
    Content content;
    ResolvedPath source;
    if (!source.resolve(path, ResolvedPath::Links::Followed)) {
        content.error = source.error();
        return content;
    }
    if (const std::optional<QString> refusal = RegularFileCheck::refusal(source, ports)) {
        content.error = *refusal;
        return content;
    }
    // The open may wait, as for a file another program holds a lease on (Samba does, for a file
    // it serves) until that program lets go; a stop ends the wait (EINTR) rather than have it
    // start again. No terminal becomes the program's own by being opened. The name is the one
    // looked at, in the folder looked into; a link there now is not followed.
    const int links = source.endsInOpenFile() ? 0 : O_NOFOLLOW;
    const int descriptor = ::openat(source.folder(), source.name().constData(),
                                    O_RDONLY | O_NOCTTY | O_CLOEXEC | links);
    if (descriptor < 0) {
        content.error = systemError(errno);
        return content;
    }
    // Only read from: closing it can lose nothing.
    const auto closing = qScopeGuard([descriptor] { static_cast<void>(::close(descriptor)); });
    // What was opened, which may not be what was looked at a moment before.
    if (const std::optional<QString> refusal = RegularFileCheck::refusal(descriptor, ports)) {
        content.error = *refusal;
        return content;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        content.error = systemError(errno);
        return content;
    }

    content.bytes.resize(most);
    qint64 got = 0;
    while (got < most) {
        const ssize_t count =
            ::read(descriptor, content.bytes.data() + got, static_cast<size_t>(most - got));
        // A stop interrupts the read (EINTR) rather than have it start again: the run that
        // asked for the file hears of the stop and ends.
        if (count < 0) {
            content.error = systemError(errno);
            content.bytes.clear();
            return content;
        }
        if (count == 0)
            break;
        got += count;
    }
    content.bytes.truncate(got);
    // A file of the system's (in /proc, say) may give more than its stated size of 0.
    content.size = std::max<qint64>(status.st_size, got);
    return content;
}
