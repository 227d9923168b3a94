/*
 * Builds the command line that runs a program as nobody through setpriv when the effective user is
 * root, and leaves it unchanged otherwise. unavailable() tests what that command line relies on;
 * command() does not ask it, so a caller that wants to skip asks first.
 */
#include "unprivileged.h"

#include <QStandardPaths>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr char kUser[] = "nobody";
constexpr char kGroup[] = "nogroup";
const QString kSetpriv = QStringLiteral("setpriv");

} // namespace

bool Unprivileged::asRoot()
{
    return ::geteuid() == 0;
}

QString Unprivileged::unavailable()
{
    if (!asRoot())
        return QStringLiteral("not root: there is no other user to become (and the tests "
                              "already run unprivileged)");
    if (QStandardPaths::findExecutable(kSetpriv).isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    if (uid() == uid_t(-1))
        return QStringLiteral("there is no user %1").arg(QLatin1String(kUser));
    if (gid() == gid_t(-1))
        return QStringLiteral("there is no group %1").arg(QLatin1String(kGroup));
    return QString();
}

uid_t Unprivileged::uid()
{
    const passwd *entry = ::getpwnam(kUser);
    // Null means an unknown user or a failed lookup, and both become -1. The entry belongs to the
    // C library, so just the number is taken out.
    return entry ? entry->pw_uid : uid_t(-1);
}

gid_t Unprivileged::gid()
{
    const group *entry = ::getgrnam(kGroup);
    return entry ? entry->gr_gid : gid_t(-1);
}

QStringList Unprivileged::prefix()
{
    // By name where it cannot be found, so that starting it fails and says so.
    const QString setpriv = QStandardPaths::findExecutable(kSetpriv);
    return {setpriv.isEmpty() ? kSetpriv : setpriv,
            QStringLiteral("--reuid=%1").arg(QLatin1String(kUser)),
            QStringLiteral("--regid=%1").arg(QLatin1String(kGroup)),
            QStringLiteral("--clear-groups")};
}

QStringList Unprivileged::command(const QString &program, const QStringList &arguments)
{
    // As root, "prog -x" becomes "setpriv --reuid=nobody --regid=nogroup --clear-groups prog -x".
    const QStringList line = QStringList{program} + arguments;
    return asRoot() ? prefix() + line : line;
}
