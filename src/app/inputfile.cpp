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

std::optional<InputFile::Content> InputFile::read(const QString &path,
                                                  const QList<RegularFileCheck::Port> &ports,
                                                  qint64 most, QString *error)
{
    Content content;
    ResolvedPath source;
    if (!source.resolve(path, ResolvedPath::Links::Followed)) {
        *error = source.error();
        return std::nullopt;
    }
    RegularFileCheck check(ports);
    if (!check.accepts(source)) {
        *error = check.error();
        return std::nullopt;
    }
    // The open may wait, as for a file another program holds a lease on (Samba does, for a file
    // it serves) until that program lets go; a stop ends the wait (EINTR) rather than have it
    // start again. No terminal becomes the program's own by being opened. The name is the one
    // looked at, in the folder looked into; a link there now is not followed.
    const int links = source.endsInOpenFile() ? 0 : O_NOFOLLOW;
    const int descriptor = ::openat(source.folder(), source.name().constData(),
                                    O_RDONLY | O_NOCTTY | O_CLOEXEC | links);
    if (descriptor < 0) {
        *error = systemError(errno);
        return std::nullopt;
    }
    // Only read from: closing it can lose nothing.
    const auto closing = qScopeGuard([descriptor] { static_cast<void>(::close(descriptor)); });
    // What was opened, which may not be what was looked at a moment before.
    if (!check.accepts(descriptor)) {
        *error = check.error();
        return std::nullopt;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        *error = systemError(errno);
        return std::nullopt;
    }

    if (!readFrom(descriptor, most, content, error))
        return std::nullopt;
    // A file of the system's (in /proc, say) may give more than its stated size of 0.
    content.size = std::max<qint64>(status.st_size, content.bytes.size());
    return content;
}

std::optional<InputFile::Content>
InputFile::readStandardInput(const QList<RegularFileCheck::Port> &ports, qint64 most,
                             QString *error)
{
    Content content;
    RegularFileCheck check(ports);
    if (!check.acceptsStream(
            STDIN_FILENO,
            QStringLiteral("send it in from a file (< card.bin) or a program (xxd -r |)"))) {
        *error = check.error();
        return std::nullopt;
    }
    if (!readFrom(STDIN_FILENO, most, content, error))
        return std::nullopt;
    content.size = content.bytes.size();
    return content;
}

bool InputFile::readFrom(int descriptor, qint64 most, Content &content, QString *error)
{
    content.bytes.resize(most);
    qint64 got = 0;
    while (got < most) {
        // The wait for more is beside the stop's pipe: a pipe whose writer never writes nor
        // closes would hold it for good, and a stop that came just before the read would not
        // interrupt it.
        pollfd waits[] = {{descriptor, POLLIN, 0}, {SignalStop::stopDescriptor(), POLLIN, 0}};
        if (::poll(waits, std::size(waits), -1) < 0 && errno != EINTR) {
            *error = systemError(errno);
            content.bytes.clear();
            return false;
        }
        // A stop is heard by the run that asked for the file, which then ends.
        if (SignalStop::stopPending()) {
            *error = QStringLiteral("stopped");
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
            *error = systemError(errno);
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
