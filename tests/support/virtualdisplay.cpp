#include "virtualdisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xtest.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartTimeout = 15s;
constexpr std::chrono::milliseconds kStopTimeout = 5s;
// How often a wait for another process looks again.
constexpr std::chrono::milliseconds kPollInterval = 20ms;
// A window the window manager has not framed by then is mapped again.
constexpr std::chrono::milliseconds kRemapInterval = 1s;

// A property read takes at most this many 32-bit units: more than any name, hint or icon set.
constexpr uint32_t kPropertyUnits = 1u << 20;
constexpr int kFormat32 = 32;
// Xvfb writes the display number it picked on this descriptor.
constexpr int kDisplayFd = 3;

// WM_NORMAL_HINTS: 18 values; the flags first, then the sizes at these places.
constexpr int kHintsFlags = 0;
constexpr int kHintsMinWidth = 5;
constexpr int kHintsMinHeight = 6;
constexpr int kHintsMaxWidth = 7;
constexpr int kHintsMaxHeight = 8;
constexpr int kHintsValues = 9;
constexpr uint32_t kHintsMinSize = 1u << 4;
constexpr uint32_t kHintsMaxSize = 1u << 5;

// _NET_FRAME_EXTENTS and _NET_WORKAREA: four values each.
enum Extent { kLeft, kRight, kTop, kBottom, kExtents };
enum Area { kAreaX, kAreaY, kAreaWidth, kAreaHeight, kAreaValues };

// _NET_WM_ICON: width, height, then width * height ARGB pixels, for each size in turn.
constexpr int kIconHeader = 2;

const QString kControlPrefix = QStringLiteral("Ctrl+");
const QString kShiftPrefix = QStringLiteral("Shift+");

// The X keysyms of the keys the tests type; a printable ASCII character is its own keysym.
struct NamedKey
{
    const char *name;
    quint32 keysym;
};
constexpr NamedKey kKeys[] = {
    {"space", 0x0020},   {"minus", 0x002d},     {"BackSpace", 0xff08}, {"Tab", 0xff09},
    {"Return", 0xff0d},  {"Escape", 0xff1b},    {"Home", 0xff50},      {"Left", 0xff51},
    {"Right", 0xff53},   {"Down", 0xff54},      {"End", 0xff57},       {"KP_Enter", 0xff8d},
    {"Menu", 0xff67},    {"Control_L", 0xffe3}, {"Delete", 0xffff},    {"F10", 0xffc7},
    {"Shift_L", 0xffe1}, {"Up", 0xff52},        {"F3", 0xffc0},
};
constexpr quint32 kNoSymbol = 0;
constexpr char16_t kFirstPrintable = 0x21;
constexpr char16_t kLastPrintable = 0x7e;

quint32 keysymOf(const QString &name)
{
    if (name.size() == 1 && name.at(0).unicode() >= kFirstPrintable &&
        name.at(0).unicode() <= kLastPrintable)
        return name.at(0).unicode();
    for (const NamedKey &key : kKeys) {
        if (name == QLatin1String(key.name))
            return key.keysym;
    }
    return kNoSymbol;
}

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

std::vector<char *> argvOf(std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts the program with its output gone, and, when given, its display set; -1 when it could
// not be started. It is ended with the thread that started it, so that a test that crashes
// leaves no server or window manager behind.
pid_t spawn(std::vector<std::string> arguments, const QString &display = QString(), int keepFd = -1)
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (display.isEmpty() || std::strncmp(*entry, "DISPLAY=", std::strlen("DISPLAY=")) != 0)
            environment.emplace_back(*entry);
    }
    if (!display.isEmpty())
        environment.push_back("DISPLAY=" + display.toStdString());
    std::vector<char *> argv = argvOf(arguments);
    std::vector<char *> envp = argvOf(environment);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only calls that are safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(EXIT_FAILURE);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    if (keepFd == kDisplayFd)
        fcntl(keepFd, F_SETFD, 0);
    else if (keepFd >= 0)
        dup2(keepFd, kDisplayFd);
    execve(argv[0], argv.data(), envp.data());
    _exit(EXIT_FAILURE);
}

bool exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void stop(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    bool gone = exited(pid);
    while (!gone && clock.elapsed() < kStopTimeout.count()) {
        std::this_thread::sleep_for(kPollInterval);
        gone = exited(pid);
    }
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen) : screen_(screen) {}

VirtualDisplay::~VirtualDisplay()
{
    if (connection_)
        xcb_disconnect(connection_);
    stop(windowManager_);
    stop(server_);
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
    server_ = spawn({xvfb.toStdString(), "-displayfd", std::to_string(kDisplayFd), "-nolisten",
                     "tcp", "-screen", "0", screen.toStdString()},
                    QString(), pipeFds[1]);
    close(pipeFds[1]);
    if (server_ < 0) {
        close(pipeFds[0]);
        *why = QStringLiteral("Xvfb did not start");
        return false;
    }

    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n')) {
        const qint64 left = kStartTimeout.count() - clock.elapsed();
        pollfd ready = {pipeFds[0], POLLIN, 0};
        char buffer[16];
        ssize_t got = 0;
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 ||
            (got = read(pipeFds[0], buffer, sizeof buffer)) <= 0)
            break;
        number.append(buffer, static_cast<int>(got));
    }
    close(pipeFds[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        *why = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    name_ = QStringLiteral(":%1").arg(display);

    connection_ = xcb_connect(name_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        *why = QStringLiteral("cannot connect to the X server on ") + name_;
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
}

bool VirtualDisplay::startWindowManager(QString *why)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        *why = QStringLiteral("openbox is not installed (Debian package openbox)");
        return false;
    }
    windowManager_ = spawn({openbox.toStdString(), "--sm-disable"}, name_);
    if (windowManager_ < 0) {
        *why = QStringLiteral("openbox did not start");
        return false;
    }
    // It manages the screen once it owns WM_S0 and has said what it supports.
    const xcb_atom_t selection = atom("WM_S0");
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeout.count()) {
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection), nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE &&
            !property(root_, check, XCB_ATOM_WINDOW, kFormat32).isEmpty())
            return managesNewWindows(clock, why);
        if (exited(windowManager_)) {
            windowManager_ = -1;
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
            managed = !cardinals(probe, "_NET_FRAME_EXTENTS").isEmpty();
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

void VirtualDisplay::useInThisProcess() const
{
    // The suite runs offscreen; this process goes to the real server, and to no other.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", name_.toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
}

xcb_atom_t VirtualDisplay::atom(const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString VirtualDisplay::atomName(xcb_atom_t atom)
{
    const Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply)
        return QString();
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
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

QList<quint32> VirtualDisplay::cardinals(xcb_window_t window, const char *name, xcb_atom_t type)
{
    const QByteArray bytes = property(window, atom(name), type, kFormat32);
    QList<quint32> values(bytes.size() / int(sizeof(quint32)));
    if (!values.isEmpty())
        std::memcpy(values.data(), bytes.constData(),
                    static_cast<std::size_t>(values.size()) * sizeof(quint32));
    return values;
}

QRect VirtualDisplay::availableArea()
{
    const QList<quint32> area = cardinals(root_, "_NET_WORKAREA");
    if (area.size() < kAreaValues)
        return QRect(QPoint(0, 0), screen_);
    return QRect(int(area[kAreaX]), int(area[kAreaY]), int(area[kAreaWidth]),
                 int(area[kAreaHeight]));
}

VirtualDisplay::Window VirtualDisplay::window(xcb_window_t id)
{
    Window window;
    window.id = id;
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr));
    window.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr));
    if (geometry && origin) {
        window.size = QSize(geometry->width, geometry->height);
        window.geometry = QRect(QPoint(origin->dst_x, origin->dst_y), window.size);
    }
    window.frame = window.geometry;
    const QList<quint32> extents = cardinals(id, "_NET_FRAME_EXTENTS");
    if (extents.size() == kExtents)
        window.frame.adjust(-int(extents[kLeft]), -int(extents[kTop]), int(extents[kRight]),
                            int(extents[kBottom]));

    window.netWmName = QString::fromUtf8(property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
    window.wmName = QString::fromLatin1(property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
    const QByteArray wmClass = property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    for (const QByteArray &part : wmClass.split('\0')) {
        if (!part.isEmpty())
            window.wmClass << QString::fromLatin1(part);
    }

    const QList<quint32> hints = cardinals(id, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
    if (hints.size() >= kHintsValues) {
        if (hints[kHintsFlags] & kHintsMinSize)
            window.minSize = QSize(int(hints[kHintsMinWidth]), int(hints[kHintsMinHeight]));
        if (hints[kHintsFlags] & kHintsMaxSize)
            window.maxSize = QSize(int(hints[kHintsMaxWidth]), int(hints[kHintsMaxHeight]));
    }

    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    for (quint32 protocol : cardinals(id, "WM_PROTOCOLS", XCB_ATOM_ATOM))
        window.takesDelete = window.takesDelete || protocol == deleteWindow;
    for (quint32 action : cardinals(id, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM))
        window.allowedActions << atomName(action);
    window.motifHints = cardinals(id, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));

    const QList<quint32> icons = cardinals(id, "_NET_WM_ICON");
    for (qsizetype at = 0; at + kIconHeader <= icons.size();) {
        const int width = int(icons[at]);
        const int height = int(icons[at + 1]);
        at += kIconHeader;
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > icons.size())
            break;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, icons[at++]);
        }
        window.icons << image;
    }
    return window;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::findMapped(xcb_window_t parent, quint32 pid,
                                                                 int depth)
{
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const QList<quint32> owner = cardinals(children[i], "_NET_WM_PID");
        if (owner.size() == 1 && owner.first() == pid) {
            Window found = window(children[i]);
            if (found.mapped)
                return found;
        } else if (depth > 0) {
            // A window manager puts each window into a frame of its own.
            if (std::optional<Window> found = findMapped(children[i], pid, depth - 1))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::mappedWindowOf(qint64 pid)
{
    // The root, a frame, and a frame's inner part before the window itself.
    constexpr int kFrameDepth = 2;
    return findMapped(root_, quint32(pid), kFrameDepth);
}

void VirtualDisplay::findAllMapped(xcb_window_t parent, quint32 pid, int depth,
                                   QList<Window> &found)
{
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const QList<quint32> owner = cardinals(children[i], "_NET_WM_PID");
        if (owner.size() == 1 && owner.first() == pid) {
            Window one = window(children[i]);
            if (one.mapped)
                found.append(one);
        } else if (depth > 0) {
            findAllMapped(children[i], pid, depth - 1, found);
        }
    }
}

QList<VirtualDisplay::Window> VirtualDisplay::mappedWindowsOf(qint64 pid)
{
    constexpr int kFrameDepth = 2;
    QList<Window> found;
    findAllMapped(root_, quint32(pid), kFrameDepth, found);
    return found;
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

xcb_keycode_t VirtualDisplay::keycodeOf(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    if (!mapping || keysym == kNoSymbol)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    // Only the unshifted symbol of each key: the tests type nothing that needs Shift.
    for (int i = 0; i < count; ++i) {
        if (symbols[i * mapping->keysyms_per_keycode] == keysym)
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
    }
    return 0;
}

bool VirtualDisplay::fakeInput(uint8_t type, uint8_t detail, std::optional<QPoint> position)
{
    const xcb_void_cookie_t sent =
        xcb_test_fake_input_checked(connection_, type, detail, XCB_CURRENT_TIME,
                                    position ? root_ : xcb_window_t(XCB_WINDOW_NONE),
                                    static_cast<int16_t>(position.value_or(QPoint()).x()),
                                    static_cast<int16_t>(position.value_or(QPoint()).y()), 0);
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection_, sent));
    return !error;
}

bool VirtualDisplay::click(QPoint position)
{
    constexpr uint8_t kLeftButton = 1;
    return clickWith(position, kLeftButton);
}

bool VirtualDisplay::rightClick(QPoint position)
{
    constexpr uint8_t kRightButton = 3;
    return clickWith(position, kRightButton);
}

bool VirtualDisplay::clickWith(QPoint position, uint8_t button)
{
    // The pointer moves there first (a motion with detail 0 is to an absolute place on the root).
    constexpr uint8_t kAbsolute = 0;
    const bool ok = fakeInput(XCB_MOTION_NOTIFY, kAbsolute, position) &&
                    fakeInput(XCB_BUTTON_PRESS, button) && fakeInput(XCB_BUTTON_RELEASE, button);
    sync();
    return ok;
}

bool VirtualDisplay::typeKey(const QString &key)
{
    // The modifiers before the key, each held while it is typed: "Ctrl+a", "Shift+F10".
    QString name = key;
    QList<xcb_keycode_t> held;
    for (const auto &[prefix, modifier] :
         {std::pair{kControlPrefix, "Control_L"}, std::pair{kShiftPrefix, "Shift_L"}}) {
        if (!name.startsWith(prefix))
            continue;
        name = name.mid(prefix.size());
        const xcb_keycode_t code = keycodeOf(keysymOf(QString::fromLatin1(modifier)));
        if (!code)
            return false;
        held << code;
    }
    const xcb_keycode_t keycode = keycodeOf(keysymOf(name));
    if (!keycode)
        return false;
    bool ok = true;
    for (const xcb_keycode_t code : held)
        ok = ok && fakeInput(XCB_KEY_PRESS, code);
    ok = ok && fakeInput(XCB_KEY_PRESS, keycode) && fakeInput(XCB_KEY_RELEASE, keycode);
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        ok = fakeInput(XCB_KEY_RELEASE, *code) && ok;
    sync();
    return ok;
}

bool VirtualDisplay::hasInputFocus(xcb_window_t window)
{
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply && reply->focus == window;
}

void VirtualDisplay::sync()
{
    // A round trip: everything sent before it has been done by the server.
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
