#pragma once

#include <QString>

// Whether the window has a display to open on. Qt ends the program with an abort when its
// platform finds none; the program says so first, and what runs without one.
class DisplayCheck
{
public:
    // From QT_QPA_PLATFORM (empty for the default), DISPLAY and WAYLAND_DISPLAY: true when
    // every platform Qt would try needs a display server and none is named.
    static bool lacking(const QString &platform, const QString &display,
                        const QString &waylandDisplay);
    // The same for this process's environment.
    static bool lacking();

    static QString message();
};
