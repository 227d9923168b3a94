#include "virtualdisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartTimeout = 15s;
constexpr std::chrono::milliseconds kStopTimeout = 5s;

int msec(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}
// A property read takes at most this many 32-bit units: far more than any name or hint here.
constexpr uint32_t kPropertyUnits = 1024;
constexpr int kFormat32 = 32;

// WM_NORMAL_HINTS: 18 values; the flags first, then the sizes at these places.
constexpr int kHintsFlags = 0;
constexpr int kHintsMinWidth = 5;
constexpr int kHintsMinHeight = 6;
constexpr int kHintsMaxWidth = 7;
constexpr int kHintsMaxHeight = 8;
constexpr int kHintsValues = 9;
constexpr uint32_t kHintsMinSize = 1u << 4;
constexpr uint32_t kHintsMaxSize = 1u << 5;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay()
{
    if (connection_)
        xcb_disconnect(connection_);
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(msec(kStopTimeout))) {
            server_.kill();
            server_.waitForFinished(msec(kStopTimeout));
        }
    }
}

bool VirtualDisplay::start(QString *why)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    // -displayfd 1: the server picks a free display number itself and writes it on its output,
    // so tests running side by side never meet on one display.
    server_.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    if (!server_.waitForStarted(msec(kStartTimeout))) {
        *why = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!server_.canReadLine()) {
        const qint64 left = kStartTimeout.count() - clock.elapsed();
        if (left <= 0 || !server_.waitForReadyRead(static_cast<int>(left))) {
            *why = QStringLiteral("Xvfb gave no display: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError()).trimmed();
            return false;
        }
    }
    bool ok = false;
    const int number = server_.readLine().trimmed().toInt(&ok);
    if (!ok) {
        *why = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    name_ = QStringLiteral(":%1").arg(number);

    connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        *why = QStringLiteral("cannot connect to the X server on ") + name_;
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
}

xcb_atom_t VirtualDisplay::atom(const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray VirtualDisplay::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                    uint8_t format)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, kPropertyUnits),
        nullptr));
    if (!reply || reply->type != type || reply->format != format)
        return QByteArray();
    const int bytes = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), bytes);
}

VirtualDisplay::Window VirtualDisplay::describe(xcb_window_t id)
{
    Window window;
    window.id = id;
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr));
    window.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    if (geometry)
        window.size = QSize(geometry->width, geometry->height);

    window.netWmName = QString::fromUtf8(property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
    window.wmName = QString::fromLatin1(property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));

    const QByteArray hints =
        property(id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, kFormat32);
    if (hints.size() >= int(kHintsValues * sizeof(uint32_t))) {
        const auto *values = reinterpret_cast<const uint32_t *>(hints.constData());
        if (values[kHintsFlags] & kHintsMinSize)
            window.minSize = QSize(int(values[kHintsMinWidth]), int(values[kHintsMinHeight]));
        if (values[kHintsFlags] & kHintsMaxSize)
            window.maxSize = QSize(int(values[kHintsMaxWidth]), int(values[kHintsMaxHeight]));
    }

    const QByteArray protocols = property(id, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, kFormat32);
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(protocols.constData());
    for (int i = 0; i < protocols.size() / int(sizeof(xcb_atom_t)); ++i)
        window.takesDelete = window.takesDelete || atoms[i] == deleteWindow;
    return window;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::mappedWindowOf(qint64 pid)
{
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const QByteArray owner = property(children[i], pidAtom, XCB_ATOM_CARDINAL, kFormat32);
        if (owner.size() != int(sizeof(uint32_t)) ||
            *reinterpret_cast<const uint32_t *>(owner.constData()) != uint32_t(pid))
            continue;
        const Window window = describe(children[i]);
        if (window.mapped)
            return window;
    }
    return std::nullopt;
}

bool VirtualDisplay::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = kFormat32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection_, sent));
    return !error;
}
