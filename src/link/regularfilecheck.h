#pragma once

#include "resolvedpath.h"

#include <QList>
#include <QString>
#include <sys/stat.h>

// Whether a path names a regular file, as the files the program reads and writes itself (card
// images, the check's report) must. Anything else under the name would be harmed or would hang
// the program: a FIFO waits for a reader or writer and takes bytes nobody keeps, a device takes
// them somewhere else (onto the line to the reader, when it is the device behind a comm port),
// and a save would put a regular file in place of any of them, a socket or a folder included.
class RegularFileCheck
{
public:
    struct Port
    {
        QString name; // as the operator knows it, "Comm Port 1"
        QString device;
    };

    // "Comm Port 1" and "Comm Port 2" with their devices.
    static QList<Port> commPorts(const QString &port1Device, const QString &port2Device);

    // The ports' devices are refused, whatever they are.
    explicit RegularFileCheck(const QList<Port> &ports);

    // Whether the path may be taken as a file: it is a regular file, a link to one, or names
    // nothing yet (whether a file can be made or opened there is for the open to say); false,
    // with error(), when not. Looked at without opening anything, so that a FIFO cannot hold the
    // look and a serial port's modem lines stay as they are.
    bool accepts(const QString &path);
    // The same for a path already resolved: what its last name is now.
    bool accepts(const ResolvedPath &resolved);
    // The same for a file already open, which may not be what its path named a moment before.
    bool accepts(int descriptor);
    // Whether a standard stream may carry an image; false, with error(), when not. A pipe, a
    // socket or a file may (xxd reads one, a shell redirects one to a file); a terminal may not,
    // where raw bytes would only scramble the screen or wait for keys, nor the line to the
    // reader. instead says what to do for a terminal: "send it through a program (| xxd)".
    bool acceptsStream(int descriptor, const QString &instead);
    // Why the last look refused what it looked at.
    QString error() const { return error_; }

    // "the device behind Comm Port 1" when the file with this status is one of the ports'
    // devices; empty when it is none of them.
    QString portBehind(const struct stat &status) const;

    // Whether the two name one file, or one device by two nodes (a copy made with mknod).
    static bool sameFile(const struct stat &a, const struct stat &b);

private:
    // What the file with this status is when it is not a regular file ("a FIFO, not a regular
    // file", "the device behind Comm Port 1"); empty for a regular file.
    QString whatItIs(const struct stat &status) const;
    bool refuse(const QString &reason);

    QList<Port> ports_;
    QString error_;
};
