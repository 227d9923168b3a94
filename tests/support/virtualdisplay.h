#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <optional>
#include <xcb/xcb.h>

// An X server of the test's own (Xvfb, on the first free display number) and a plain X client on
// it, to look at a program's windows as a window manager would and to close them as one does.
class VirtualDisplay
{
public:
    struct Window
    {
        xcb_window_t id = XCB_WINDOW_NONE;
        bool mapped = false;
        QSize size;        // of the client area
        QString netWmName; // _NET_WM_NAME, UTF-8
        QString wmName;    // WM_NAME, Latin-1; empty when not set
        QSize minSize;     // from WM_NORMAL_HINTS; empty when not given
        QSize maxSize;
        bool takesDelete = false; // WM_PROTOCOLS names WM_DELETE_WINDOW
    };

    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Starts the server and connects to it. False, with the reason, when there is no X server to
    // be had here.
    bool start(QString *why);

    // ":N", for DISPLAY.
    QString name() const { return name_; }

    // The mapped top-level window of the process with this id, if it has one.
    std::optional<Window> mappedWindowOf(qint64 pid);

    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool requestClose(xcb_window_t window);

private:
    xcb_atom_t atom(const char *name);
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        uint8_t format = 8);
    Window describe(xcb_window_t window);

    QProcess server_;
    QString name_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};
