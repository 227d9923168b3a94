#include "exchangelog.h"

#include "commandset.h"
#include "outputfile.h"
#include "resolvedpath.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSecondsDecimals = 6;
constexpr int kMillisecondsDecimals = 3;
// A write to a pipe of up to this many bytes goes in one piece, never mixed with another's.
constexpr qsizetype kWholeWrite = PIPE_BUF;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

const QString ExchangeLog::kStandardOutput = QStringLiteral("-");
const QByteArray ExchangeLog::kHeader =
    QByteArrayLiteral("round,seconds,command,memory,address,reply_ms,ending\n");

ExchangeLog::ExchangeLog(const QString &path, const QList<RegularFileCheck::Port> &ports)
    : path_(path), ports_(ports)
{}

ExchangeLog::~ExchangeLog()
{
    if (ownDescriptor_ && descriptor_ >= 0)
        static_cast<void>(::close(descriptor_)); // a log not closed failed already, or is cut off
}

bool ExchangeLog::open()
{
    if (path_ == kStandardOutput ? openStandardOutput() : openFile())
        return true;
    // Refused or cut off at its start: nothing more goes to it.
    if (ownDescriptor_)
        static_cast<void>(::close(descriptor_)); // the failure is the open's
    descriptor_ = -1;
    ownDescriptor_ = false;
    return false;
}

bool ExchangeLog::openFile()
{
    OutputFile header(path_, ports_);
    if (!header.open() || !header.commit(kHeader))
        return fail(header.error());
    // The file just made, found again as OutputFile found the target: the same rules for the
    // links on the way, and no link at the end.
    ResolvedPath target;
    if (!target.resolve(path_, ResolvedPath::Links::Protected))
        return fail(target.error());
    descriptor_ = ::openat(target.folder(), target.name().constData(),
                           O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        if (errno == ELOOP)
            return fail(QStringLiteral("it was replaced by a link while the log was opened"));
        return fail(systemError(errno));
    }
    ownDescriptor_ = true;
    // Whatever took the name between the header and the open is not written to either.
    if (RegularFileCheck check(ports_); !check.accepts(descriptor_))
        return fail(check.error());
    struct stat status = {};
    if (::fstat(descriptor_, &status) != 0)
        return fail(systemError(errno));
    if (status.st_size != kHeader.size())
        return fail(QStringLiteral("another file took its name while the log was opened"));
    // Blocking from here: a regular file, where a write waits for the disk.
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(systemError(errno));
    return true;
}

bool ExchangeLog::openStandardOutput()
{
    descriptor_ = STDOUT_FILENO;
    struct stat status = {};
    if (::fstat(descriptor_, &status) != 0)
        return fail(systemError(errno));
    // Named as a port only when it is one: a pipe, a terminal or a file take text alike.
    if (const QString port = RegularFileCheck(ports_).portBehind(status); !port.isEmpty())
        return fail(QStringLiteral("the standard output is %1").arg(port));
    if (S_ISDIR(status.st_mode))
        return fail(QStringLiteral("the standard output is a folder, not a regular file"));
    return writeRows(kHeader);
}

void ExchangeLog::add(int round, const ExchangeRecord &record)
{
    pending_ += row(round, record);
}

bool ExchangeLog::flush()
{
    if (descriptor_ < 0)
        return fail(error_.isEmpty() ? QStringLiteral("the log is not open") : error_);
    const QByteArray rows = std::exchange(pending_, QByteArray());
    return writeRows(rows);
}

bool ExchangeLog::close()
{
    if (!flush())
        return false;
    if (!ownDescriptor_)
        return true;
    const int descriptor = std::exchange(descriptor_, -1);
    ownDescriptor_ = false;
    if (::fsync(descriptor) != 0) {
        const int cause = errno;
        static_cast<void>(::close(descriptor)); // the failure is the fsync's
        return fail(QStringLiteral("cannot put it on the disk: %1").arg(systemError(cause)));
    }
    if (::close(descriptor) != 0)
        return fail(systemError(errno));
    return true;
}

bool ExchangeLog::writeRows(const QByteArray &rows)
{
    qsizetype done = 0;
    while (done < rows.size()) {
        // As many whole rows as go in one piece; a row is far shorter than a piece.
        qsizetype length = rows.size() - done;
        if (length > kWholeWrite)
            length = rows.lastIndexOf('\n', done + kWholeWrite - 1) + 1 - done;
        const ssize_t count =
            ::write(descriptor_, rows.constData() + done, static_cast<size_t>(length));
        if (count == length) {
            done += length;
            continue;
        }
        const int cause = count < 0 ? errno : ENOSPC;
        // A piece cut short is taken back, so that the log ends at a whole row.
        bool whole = count <= 0;
        if (!whole && ownDescriptor_) {
            struct stat status = {};
            whole = ::fstat(descriptor_, &status) == 0 &&
                    ::ftruncate(descriptor_, status.st_size - count) == 0;
        }
        if (ownDescriptor_)
            static_cast<void>(::close(descriptor_)); // the failure is the write's
        descriptor_ = -1;
        ownDescriptor_ = false;
        QString reason = systemError(cause);
        if (!whole)
            reason += QStringLiteral("; its last row is cut off");
        return fail(reason);
    }
    return true;
}

QByteArray ExchangeLog::row(int round, const ExchangeRecord &record)
{
    const QString memory = record.device ? CommandSet::reader().name(*record.device) : QString();
    const QByteArray address = record.address ? QByteArray::number(*record.address) : QByteArray();
    const QByteArray reply =
        record.replyTime ? QByteArray::number(
                               std::chrono::duration<double, std::milli>(*record.replyTime).count(),
                               'f', kMillisecondsDecimals)
                         : QByteArray();
    const double seconds = std::chrono::duration<double>(record.sinceStart).count();
    return QByteArray::number(round) + ',' + QByteArray::number(seconds, 'f', kSecondsDecimals) +
           ',' + field(ReplyTimes::name(record.kind)) + ',' + field(memory) + ',' + address + ',' +
           reply + ',' + field(record.endingText()) + '\n';
}

QByteArray ExchangeLog::field(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

bool ExchangeLog::fail(const QString &reason)
{
    error_ = reason;
    return false;
}
