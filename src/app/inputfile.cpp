#include "inputfile.h"

#include "resolvedpath.h"
#include "signalstop.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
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
    RegularFileCheck check(ports);
    if (!check.accepts(source)) {
        content.error = check.error();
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
    if (!check.accepts(descriptor)) {
        content.error = check.error();
        return content;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        content.error = systemError(errno);
        return content;
    }

    if (!readFrom(descriptor, most, content))
        return content;
    // A file of the system's (in /proc, say) may give more than its stated size of 0.
    content.size = std::max<qint64>(status.st_size, content.bytes.size());
    return content;
}

InputFile::Content InputFile::readStandardInput(const QList<RegularFileCheck::Port> &ports,
                                                qint64 most)
{
    Content content;
    RegularFileCheck check(ports);
    if (!check.acceptsStream(
            STDIN_FILENO,
            QStringLiteral("send it in from a file (< card.bin) or a program (xxd -r |)"))) {
        content.error = check.error();
        return content;
    }
    if (!readFrom(STDIN_FILENO, most, content))
        return content;
    content.size = content.bytes.size();
    return content;
}

bool InputFile::readFrom(int descriptor, qint64 most, Content &content)
{
    content.bytes.resize(most);
    qint64 got = 0;
    while (got < most) {
        // The wait for more is beside the stop's pipe: a pipe whose writer never writes nor
        // closes would hold it for good, and a stop that came just before the read would not
        // interrupt it.
        pollfd waits[] = {{descriptor, POLLIN, 0}, {SignalStop::stopDescriptor(), POLLIN, 0}};
        if (::poll(waits, std::size(waits), -1) < 0 && errno != EINTR) {
            content.error = systemError(errno);
            content.bytes.clear();
            return false;
        }
        // A stop is heard by the run that asked for the file, which then ends.
        if (SignalStop::stopPending()) {
            content.error = QStringLiteral("stopped");
            content.bytes.clear();
            return false;
        }
        if (waits[0].revents == 0)
            continue;
        const ssize_t count =
            ::read(descriptor, content.bytes.data() + got, static_cast<size_t>(most - got));
        if (count < 0) {
            if (errno == EINTR && !SignalStop::stopPending())
                continue;
            content.error = systemError(errno);
            content.bytes.clear();
            return false;
        }
        if (count == 0)
            break;
        got += count;
    }
    content.bytes.truncate(got);
    return true;
}
