#pragma once

#include "regularfilecheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
        QString error;    // why it cannot be read; empty when it was
    };

    // Reads at most `most` bytes of the file at path, which must not be any of the ports.
    static Content read(const QString &path, const QList<RegularFileCheck::Port> &ports,
                        qint64 most);
    // Reads the standard input to its end, or to `most` bytes: a pipe, a socket or a file, not
    // a terminal or a port. Its size is only what was read; a stop ends the wait for more.
    static Content readStandardInput(const QList<RegularFileCheck::Port> &ports, qint64 most);

private:
    // Reads up to `most` bytes into content; false, with its error, when a read fails.
    static bool readFrom(int descriptor, qint64 most, Content &content);
};
