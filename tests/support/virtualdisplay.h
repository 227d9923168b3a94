#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <xcb/xcb.h>

// An X server of the test's own (Xvfb, on a display number it picks itself), optionally with a
// window manager (openbox), and a plain X client on it: to look at a program's windows as a
// window manager does, to type and click as a person does (XTEST) and to close windows as
// a close button does. It needs no Qt application object, so a test can start it before its
// QApplication connects to it.
class VirtualDisplay
{
public:
    static constexpr QSize kDefaultScreen{1024, 768};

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

    explicit VirtualDisplay(QSize screen = kDefaultScreen);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Starts the server and connects to it. False, with the reason, when there is no X server to
    // be had here.
    bool start(QString *why);
    // Starts openbox on the server and waits until it manages the screen.
    bool startWindowManager(QString *why);

    // ":N", for DISPLAY.
    QString name() const { return name_; }
    // Points this process's Qt at the server: call before the QApplication is made.
    void useInThisProcess() const;

    // The part of the screen windows may use (_NET_WORKAREA, else the whole screen).
    QRect availableArea();

    // The mapped top-level window of the process with this id, if it has one.
    std::optional<Window> mappedWindowOf(qint64 pid);
    // Every mapped top-level window of the process (its dialogs and menus too).
    QList<Window> mappedWindowsOf(qint64 pid);
    Window window(xcb_window_t id);

    // Whether the keys typed now go to this window: the window manager gives a new window the
    // focus some time after it is mapped, later on a loaded machine.
    bool hasInputFocus(xcb_window_t window);

    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool requestClose(xcb_window_t window);

    // Presses and releases one key as the keyboard does, by X keysym name ("a", "5", "Delete",
    // "BackSpace", "Home"...), with "Ctrl+" before it for the key held with Control ("Shift+"
    // with Shift). False when the key is not on the server's keyboard.
    bool typeKey(const QString &key);
    // Moves the pointer to this point of the screen and clicks the left button there, as a person
    // does with the mouse.
    bool click(QPoint position);
    // The same with the right button, as a person opens a context menu.
    bool rightClick(QPoint position);

private:
    // Waits, within the start's time, until the window manager frames a new window.
    bool managesNewWindows(const QElapsedTimer &clock, QString *why);
    xcb_atom_t atom(const char *name);
    QString atomName(xcb_atom_t atom);
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        uint8_t format = 8);
    QList<quint32> cardinals(xcb_window_t window, const char *property,
                             xcb_atom_t type = XCB_ATOM_CARDINAL);
    std::optional<Window> findMapped(xcb_window_t parent, quint32 pid, int depth);
    void findAllMapped(xcb_window_t parent, quint32 pid, int depth, QList<Window> &found);
    bool clickWith(QPoint position, uint8_t button);
    xcb_keycode_t keycodeOf(quint32 keysym);
    // A key, a button or, with a position on the screen, the pointer moved there.
    bool fakeInput(uint8_t type, uint8_t detail, std::optional<QPoint> position = std::nullopt);
    void sync();

    QSize screen_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    QString name_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};
