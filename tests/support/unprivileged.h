#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

// Running a program as a user with no privileges. Root passes over exclusive mode, lock files
// and file permissions, so a suite run as root would never meet what a user in dialout meets:
// there the program runs as nobody (group nogroup, no other groups). Under any other user the
// tests already run unprivileged, and programs run as that user.
class Unprivileged
{
public:
    // True when the tests run as root, so that there is another user to become.
    static bool asRoot();

    // Empty when programs can be run as nobody; otherwise why not, for a skip.
    static QString unavailable();

    // The user and group nobody runs as; -1 where there is no such user or group.
    static uid_t uid();
    static gid_t gid();

    // What goes before a program and its arguments to run it as nobody.
    static QStringList prefix();

    // The program and its arguments as one command line: as nobody when the tests run as root,
    // else as it is.
    static QStringList command(const QString &program, const QStringList &arguments = {});
};
