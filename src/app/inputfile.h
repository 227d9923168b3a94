#pragma once

#include "regularfilecheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A file the program reads as a card image. Only a regular file, or a link to one, is read: a
// FIFO, a device, a terminal or the reader's own line is refused before it is opened, so that
// nothing waits for a writer that never comes and no line's bytes are taken for an image. The
// standard input is read as a stream, when it was asked for by name ("-").
class InputFile
{
public:
    struct Content
    {
        QByteArray bytes; // the file's first bytes, as many as were asked for at most
        qint64 size = 0;  // the whole file's, which may be more than was read
    };

    // Reads at most `most` bytes of the file at path, which must not be any of the ports;
    // nothing, with *error saying why, when it cannot be read.
    static std::optional<Content> read(const QString &path,
                                       const QList<RegularFileCheck::Port> &ports, qint64 most,
                                       QString *error);
    // Reads the standard input to its end, or to `most` bytes: a pipe, a socket or a file, not
    // a terminal or a port. Its size is only what was read; a stop ends the wait for more.
    static std::optional<Content> readStandardInput(const QList<RegularFileCheck::Port> &ports,
                                                    qint64 most, QString *error);

private:
    // Reads up to `most` bytes into content; false, with *error, when a read fails.
    static bool readFrom(int descriptor, qint64 most, Content &content, QString *error);
};
