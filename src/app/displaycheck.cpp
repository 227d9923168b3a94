/*
 * Judges from three environment strings whether a window would have a display server, and supplies
 * the message for when it has none. The lacking() without parameters reads the environment and
 * leaves the decision to the other overload, which depends on its arguments alone.
 */
#include "displaycheck.h"

#include <QStringList>
#include <QtGlobal>

namespace {

// QT_QPA_PLATFORM is a list of platforms to try in turn, each with its arguments after a colon.
const QChar kPlatformSeparator = QLatin1Char(';');
const QChar kArgumentSeparator = QLatin1Char(':');

// Arguments are cut off before comparing, and Wayland is matched by prefix: "wayland-egl:x"
// becomes "wayland-egl" and counts.
bool needsDisplayServer(const QString &platform)
{
    const QString name = platform.section(kArgumentSeparator, 0, 0).trimmed();
    return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
}

} // namespace

bool DisplayCheck::lacking(const QString &platform, const QString &display,
                           const QString &waylandDisplay)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!display.isEmpty() || !waylandDisplay.isEmpty())
        return false;
    // The default on these systems is X11 or Wayland.
    const QStringList platforms = platform.split(kPlatformSeparator, Qt::SkipEmptyParts);
    // One platform that needs no server settles it, as in "xcb;offscreen". An empty list skips the
    // loop and so counts as lacking.
    for (const QString &each : platforms) {
        if (!needsDisplayServer(each))
            return false;
    }
    return true;
#else
    Q_UNUSED(platform);
    Q_UNUSED(display);
    Q_UNUSED(waylandDisplay);
    return false;
#endif
}

bool DisplayCheck::lacking()
{
    return lacking(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
                   qEnvironmentVariable("WAYLAND_DISPLAY"));
}

QString DisplayCheck::message()
{
    return QStringLiteral("no display to open the window on (neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set); without a window it runs --identify, "
                          "--write, --read, --dump, --save-image, --load-image, "
                          "--verify-image, --erase, --write-hex, --check-reader and "
                          "--list-ports");
}
