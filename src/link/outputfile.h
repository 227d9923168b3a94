#pragma once

#include "regularfilecheck.h"
#include "resolvedpath.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <sys/stat.h>

// A file the program writes: a card image, the check's report, the line window's save. The
// content goes to a file of its own beside the target and takes the target's name only once
// every byte of it is on the disk, so a save that fails or is stopped leaves the old file exactly
// as it was and nothing beside it. Only a regular file is ever replaced: a target that is a FIFO,
// a device (the reader's own line among them), a socket or a folder, or a link to one, is
// refused before anything is written. A link stays a link, with its target written, but only a
// link that the system's protected_symlinks rule would follow (see ResolvedPath): another
// user's link in /tmp is refused. Everything after the look is done in the folder the look
// found, held open, and no link is followed there, so nothing swapped in meanwhile is written
// through. The old file keeps its permissions, and, when root replaces it, its owner and group.
class OutputFile
{
public:
    // The ports' devices are refused as targets, whatever they are.
    OutputFile(const QString &path, const QList<RegularFileCheck::Port> &ports);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Looks at the target and makes the file beside it, before any work is done for it; false,
    // with error(), when the target is refused or no file can be made there.
    bool open();
    // Writes the whole content, puts it on the disk and gives it the target's name; false, with
    // error(), when any of that fails, the target then as it was. Only once, after open().
    bool commit(const QByteArray &content);
    // Why open() or commit() failed.
    QString error() const { return error_; }

private:
    // What is under the target's name now, which must be a regular file or nothing; false,
    // with error(), otherwise. *old is empty when nothing is there.
    bool lookAtTarget(std::optional<struct stat> *old);
    bool makeTemporary(bool replacing);
    // Gives the new file the old one's permissions, and its owner and group where that can be.
    bool takeOver(const struct stat &old);
    bool fail(const QString &reason);
    bool failWith(int error);
    bool writeAll(int descriptor, const QByteArray &content);
    void removeTemporary();

    QString path_;
    QList<RegularFileCheck::Port> ports_;
    ResolvedPath target_;
    QByteArray temporaryName_;
    int temporary_ = -1;
    QString error_;
};
