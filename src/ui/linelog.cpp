#include "linelog.h"

#include "logdevice.h"
#include "resolvedpath.h"
#include "tracewriter.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as any program's files are

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LineLog::LineLog() = default;

LineLog::~LineLog()
{
    stop();
}

void LineLog::setFailureHandler(FailureHandler handler)
{
    failureHandler_ = std::move(handler);
}

bool LineLog::start(const QString &path, const QList<RegularFileCheck::Port> &ports, QString *error)
{
    stop();
    // Looked at before it is opened: opening a serial port alone changes its modem lines, and
    // a FIFO would hold the open.
    RegularFileCheck check(ports);
    if (!check.accepts(path)) {
        *error = check.error();
        return false;
    }
    // Links as a writer follows them: another user's link in /tmp would have the log written
    // wherever it leads. What is opened is the last name in the folder found, no link followed.
    ResolvedPath target;
    if (!target.resolve(path, ResolvedPath::Links::Protected)) {
        *error = target.error();
        return false;
    }
    // Appended, always at the end, so that another program logging to the same file is not
    // written over; without blocking, should a FIFO have taken the name since the look.
    const int links = target.endsInOpenFile() ? 0 : O_NOFOLLOW;
    const int descriptor = ::openat(
        target.folder(), target.name().constData(),
        O_WRONLY | O_CREAT | O_APPEND | links | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (descriptor < 0) {
        *error = systemError(errno);
        return false;
    }
    // What was opened, which may not be what was looked at a moment before.
    if (!check.accepts(descriptor)) {
        ::close(descriptor);
        *error = check.error();
        return false;
    }
    file_.emplace(descriptor);
    path_ = path;
    writer_ = std::make_unique<TraceWriter>(*file_);
    writer_->setFailureHandler([this](const QString &reason) {
        if (failureHandler_)
            failureHandler_(reason);
    });
    return true;
}

void LineLog::stop()
{
    writer_.reset();
    file_.reset();
    path_.clear();
}

void LineLog::operationStarted(const QString &operation)
{
    if (writer_)
        writer_->operationStarted(operation);
}

void LineLog::opened(CommPort port, const QString &device, const QString &error)
{
    if (writer_)
        writer_->opened(port, device, error);
}

void LineLog::sent(const QByteArray &bytes)
{
    if (writer_)
        writer_->sent(bytes);
}

void LineLog::replied(const QByteArray &bytes, End end)
{
    if (writer_)
        writer_->replied(bytes, end);
}

void LineLog::setAside(const QByteArray &bytes)
{
    if (writer_)
        writer_->setAside(bytes);
}

void LineLog::stillSending()
{
    if (writer_)
        writer_->stillSending();
}

void LineLog::thrownAway(const QByteArray &bytes)
{
    if (writer_)
        writer_->thrownAway(bytes);
}

void LineLog::closed()
{
    if (writer_)
        writer_->closed();
}
