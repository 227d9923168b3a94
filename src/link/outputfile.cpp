#include "outputfile.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

OutputFile::OutputFile(const QString &path, const QList<RegularFileCheck::Port> &ports)
    : path_(path), ports_(ports)
{}

// A file that was not committed is removed with its QSaveFile.
OutputFile::~OutputFile() = default;

bool OutputFile::open()
{
    if (const std::optional<QString> refusal = RegularFileCheck::refusal(path_, ports_))
        return fail(*refusal);
    file_ = std::make_unique<QSaveFile>(path_);
    // Never written in place: a file under the name is either the whole content or as it was.
    file_->setDirectWriteFallback(false);
    if (!file_->open(QIODevice::WriteOnly))
        return fail(file_->errorString());
    return true;
}

bool OutputFile::commit(const QByteArray &content)
{
    if (!file_)
        return fail(QStringLiteral("the file was not opened"));
    // Whatever took the name since the open is not replaced either.
    if (const std::optional<QString> refusal = RegularFileCheck::refusal(path_, ports_))
        return fail(*refusal);
    // Straight to the descriptor rather than through QSaveFile's buffer, whose failure at the
    // last flush its commit does not see: every byte is known to be written, or why not.
    const int descriptor = static_cast<int>(file_->handle());
    if (!writeAll(descriptor, content))
        return false;
    // On the disk before it takes the name, so that a crash cannot leave an empty file there.
    if (::fsync(descriptor) != 0)
        return fail(QStringLiteral("cannot put it on the disk: %1").arg(systemError(errno)));
    if (!file_->commit())
        return fail(file_->errorString());
    file_.reset();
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
            return fail(systemError(errno));
        if (count == 0)
            return fail(QStringLiteral("the disk took no more bytes after %1 of %2")
                            .arg(written)
                            .arg(content.size()));
        written += count;
    }
    return true;
}

bool OutputFile::fail(const QString &reason)
{
    error_ = reason;
    // Gone with the object: the file beside the target, which never takes its name.
    file_.reset();
    return false;
}
