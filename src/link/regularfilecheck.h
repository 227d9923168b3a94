#pragma once

#include "resolvedpath.h"

#include <QList>
#include <QString>
#include <optional>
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

    // Why the path cannot be taken as a file, or nothing: it is a regular file, a link to one, or
    // names nothing yet (whether a file can be made or opened there is for the open to say).
    // Looked at without opening anything, so that a FIFO cannot hold the look and a serial port's
    // modem lines stay as they are.
    static std::optional<QString> refusal(const QString &path, const QList<Port> &ports);
    // The same for a path already resolved: what its last name is now.
    static std::optional<QString> refusal(const ResolvedPath &resolved, const QList<Port> &ports);
    // The same for a file already open, which may not be what its path named a moment before.
    static std::optional<QString> refusal(int descriptor, const QList<Port> &ports);
    // Why a standard stream cannot carry an image, or nothing. A pipe, a socket or a file may
    // (xxd reads one, a shell redirects one to a file); a terminal may not, where raw bytes
    // would only scramble the screen or wait for keys, nor the line to the reader. instead says
    // what to do for a terminal: "send it through a program (| xxd)".
    static std::optional<QString> streamRefusal(int descriptor, const QList<Port> &ports,
                                                const QString &instead);
    // What the file with this status is when it is not a regular file ("a FIFO, not a regular
    // file", "the device behind Comm Port 1"), or nothing.
    static std::optional<QString> whatItIs(const struct stat &status, const QList<Port> &ports);

    // Whether the two name one file, or one device by two nodes (a copy made with mknod).
    static bool sameFile(const struct stat &a, const struct stat &b);
};
