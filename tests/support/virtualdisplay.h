#pragma once

#include "displayprocess.h"
#include "fakeinput.h"
#include "windowinspector.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <xcb/xcb.h>

// An X server of the test's own (Xvfb, on a display number it picks itself), optionally with a
// window manager (openbox), and a plain X client on it: to look at a program's windows as a
// window manager does, to type and click as a person does (XTEST) and to close windows as
// a close button does. It needs no Qt application object, so a test can start it before its
// QApplication connects to it. What it reads of windows is WindowInspector's, what it types and
// clicks FakeInput's.
class VirtualDisplay
{
public:
    static constexpr QSize kDefaultScreen{1024, 768};

    using Window = WindowInspector::Window;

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
    // "BackSpace", "Home"...), with "Ctrl+" or "Shift+" before it (in that order) for the key
    // held with Control or Shift. False when the key is not on the server's keyboard.
    bool typeKey(const QString &key);
    // Moves the pointer to this point of the screen and clicks the left button there, as a person
    // does with the mouse.
    bool click(QPoint position);
    // The same with the right button, as a person opens a context menu.
    bool rightClick(QPoint position);

private:
    // Reads the display number Xvfb writes on the pipe, within the start's time.
    bool readDisplayNumber(int pipeFd, QString *why);
    // Waits, within the start's time, until the window manager frames a new window.
    bool managesNewWindows(const QElapsedTimer &clock, QString *why);

    QSize screen_;
    DisplayProcess server_;
    DisplayProcess windowManager_;
    QString name_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::optional<WindowInspector> inspector_;
    std::optional<FakeInput> input_;
};
