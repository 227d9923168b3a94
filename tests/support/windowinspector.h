#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <xcb/xcb.h>

// Reads what an X server holds of its windows, as a window manager does: their atoms and
// properties, their places on the screen and what their programs asked of the window manager.
class WindowInspector
{
public:
    struct Window
    {
        xcb_window_t id = XCB_WINDOW_NONE;
        bool mapped = false;
        QSize size;        // of the client area
        QRect geometry;    // the client area, on the screen
        QRect frame;       // with the window manager's frame (_NET_FRAME_EXTENTS) round it
        QString netWmName; // _NET_WM_NAME, UTF-8
        QString wmName;    // WM_NAME, Latin-1; empty when not set
        QSize minSize;     // from WM_NORMAL_HINTS; empty when not given
        QSize maxSize;
        bool takesDelete = false;  // WM_PROTOCOLS names WM_DELETE_WINDOW
        QStringList wmClass;       // instance and class
        QList<QImage> icons;       // _NET_WM_ICON, every size given
        QList<quint32> motifHints; // _MOTIF_WM_HINTS: flags, functions, decorations, ...
        // _NET_WM_ALLOWED_ACTIONS as the window manager set them, by atom name.
        QStringList allowedActions;
    };

    static constexpr uint8_t kFormat32 = 32;

    WindowInspector(xcb_connection_t *connection, xcb_window_t root);

    xcb_atom_t atom(const char *name);
    QString atomName(xcb_atom_t atom);
    // The property's bytes; empty unless it has this type and format.
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        uint8_t format = 8);
    QList<quint32> cardinals(xcb_window_t window, const char *property,
                             xcb_atom_t type = XCB_ATOM_CARDINAL);

    Window window(xcb_window_t id);
    // The first mapped top-level window of the process, or every one (its dialogs and menus
    // too).
    std::optional<Window> mappedWindowOf(quint32 pid);
    QList<Window> mappedWindowsOf(quint32 pid);

private:
    void readPlace(Window &window);
    void readNames(Window &window);
    void readHints(Window &window);
    void readIcons(Window &window);
    // Every mapped window of the process under parent, down to depth levels of frames; only the
    // first when first.
    void findMapped(xcb_window_t parent, quint32 pid, int depth, bool first, QList<Window> &found);

    xcb_connection_t *connection_;
    xcb_window_t root_;
};
