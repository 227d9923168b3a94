#include "virtualdisplay.h"

#include "xreply.h"

#include <QStandardPaths>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartTimeout = 15s;
// How often a wait for the window manager looks again.
constexpr std::chrono::milliseconds kPollInterval = 20ms;
// A window the window manager has not framed by then is mapped again.
constexpr std::chrono::milliseconds kRemapInterval = 1s;

// _NET_WORKAREA: four values.
enum Area { kAreaX, kAreaY, kAreaWidth, kAreaHeight, kAreaValues };

constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kRightButton = 3;

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen) : screen_(screen) {}

VirtualDisplay::~VirtualDisplay()
{
    if (connection_)
        xcb_disconnect(connection_);
    windowManager_.stop();
    server_.stop();
}

bool VirtualDisplay::start(QString *why)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe for Xvfb: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // -displayfd: the server picks a free display number itself and writes it there, so tests
    // running side by side never meet on one display.
    const QString screen = QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height());
    const bool started =
        server_.start({xvfb.toStdString(), "-displayfd", std::to_string(DisplayProcess::kDisplayFd),
                       "-nolisten", "tcp", "-screen", "0", screen.toStdString()},
                      QString(), pipeFds[1]);
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        *why = QStringLiteral("Xvfb did not start");
        return false;
    }
    const bool numbered = readDisplayNumber(pipeFds[0], why);
    close(pipeFds[0]);
    if (!numbered)
        return false;

    connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        *why = QStringLiteral("cannot connect to the X server on ") + name_;
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    inspector_.emplace(connection_, root_);
    input_.emplace(connection_, root_);
    return true;
}

bool VirtualDisplay::readDisplayNumber(int pipeFd, QString *why)
{
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n')) {
        const qint64 left = kStartTimeout.count() - clock.elapsed();
        pollfd ready = {pipeFd, POLLIN, 0};
        char buffer[16];
        ssize_t got = 0;
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 ||
            (got = read(pipeFd, buffer, sizeof buffer)) <= 0)
            break;
        number.append(buffer, static_cast<int>(got));
    }
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        *why = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    name_ = QStringLiteral(":%1").arg(display);
    return true;
}

bool VirtualDisplay::startWindowManager(QString *why)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        *why = QStringLiteral("openbox is not installed (Debian package openbox)");
        return false;
    }
    if (!windowManager_.start({openbox.toStdString(), "--sm-disable"}, name_)) {
        *why = QStringLiteral("openbox did not start");
        return false;
    }
    // It manages the screen once it owns WM_S0 and has said what it supports.
    const xcb_atom_t selection = inspector_->atom("WM_S0");
    const xcb_atom_t check = inspector_->atom("_NET_SUPPORTING_WM_CHECK");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeout.count()) {
        const XReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection), nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE &&
            !inspector_->property(root_, check, XCB_ATOM_WINDOW, WindowInspector::kFormat32)
                 .isEmpty())
            return managesNewWindows(clock, why);
        if (windowManager_.ended()) {
            *why = QStringLiteral("openbox ended at once");
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    *why = QStringLiteral("openbox did not take the screen");
    return false;
}

bool VirtualDisplay::managesNewWindows(const QElapsedTimer &clock, QString *why)
{
    // Owning the screen, it may still be setting itself up: a window mapped meanwhile is mapped
    // as it is and never framed or given the focus, on a loaded machine now and then. So a
    // window of the display's own is mapped, again when it is not taken in at once, until the
    // window manager puts its frame round it: from then on it takes every new window in.
    const xcb_window_t probe = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    bool managed = false;
    while (!managed && clock.elapsed() < kStartTimeout.count()) {
        xcb_map_window(connection_, probe);
        xcb_flush(connection_);
        QElapsedTimer mapped;
        mapped.start();
        while (!managed && mapped.elapsed() < kRemapInterval.count()) {
            managed = !inspector_->cardinals(probe, "_NET_FRAME_EXTENTS").isEmpty();
            if (!managed)
                std::this_thread::sleep_for(kPollInterval);
        }
        if (!managed) {
            xcb_unmap_window(connection_, probe);
            xcb_flush(connection_);
        }
    }
    xcb_destroy_window(connection_, probe);
    xcb_flush(connection_);
    if (!managed)
        *why = QStringLiteral("openbox took the screen but framed no window");
    return managed;
}

// Call it after start(), which sets the name, and before the Qt application object is made,
// because Qt picks its platform plugin from the environment at that point.
void VirtualDisplay::useInThisProcess() const
{
    // The suite runs offscreen; this process goes to the real server, and to no other.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", name_.toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
}

QRect VirtualDisplay::availableArea()
{
    const QList<quint32> area = inspector_->cardinals(root_, "_NET_WORKAREA");
    if (area.size() < kAreaValues)
        return QRect(QPoint(0, 0), screen_);
    return QRect(int(area[kAreaX]), int(area[kAreaY]), int(area[kAreaWidth]),
                 int(area[kAreaHeight]));
}

VirtualDisplay::Window VirtualDisplay::window(xcb_window_t id)
{
    return inspector_->window(id);
}

std::optional<VirtualDisplay::Window> VirtualDisplay::mappedWindowOf(qint64 pid)
{
    return inspector_->mappedWindowOf(quint32(pid));
}

QList<VirtualDisplay::Window> VirtualDisplay::mappedWindowsOf(qint64 pid)
{
    return inspector_->mappedWindowsOf(quint32(pid));
}

bool VirtualDisplay::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = WindowInspector::kFormat32;
    event.window = window;
    event.type = inspector_->atom("WM_PROTOCOLS");
    event.data.data32[0] = inspector_->atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    const XReply<xcb_generic_error_t> error(xcb_request_check(connection_, sent));
    return !error;
}

bool VirtualDisplay::typeKey(const QString &key)
{
    return input_->typeKey(key);
}

bool VirtualDisplay::click(QPoint position)
{
    return input_->click(position, kLeftButton);
}

bool VirtualDisplay::rightClick(QPoint position)
{
    return input_->click(position, kRightButton);
}

bool VirtualDisplay::hasInputFocus(xcb_window_t window)
{
    const XReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply && reply->focus == window;
}
