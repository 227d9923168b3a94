/*
 * Reads what a window tells other X clients about itself, and finds the windows of a process.
 * property() fetches raw bytes and checks their type, cardinals() turns them into 32-bit values,
 * and window() has four readers fill one Window from these. The search by process id walks the
 * window tree and calls window() on each match. Every query waits for its own reply, so a result
 * is a series of reads and not one snapshot: a window may change or vanish in between, and what
 * could not be read is left unset.
 */
#include "windowinspector.h"

#include "xreply.h"

#include <cstring>

namespace {

// A property read takes at most this many 32-bit units: more than any name, hint or icon set.
constexpr uint32_t kPropertyUnits = 1u << 20;

// WM_NORMAL_HINTS: 18 values; the flags first, then the sizes at these places.
constexpr qsizetype kHintsFlags = 0;
constexpr qsizetype kHintsMinWidth = 5;
constexpr qsizetype kHintsMinHeight = 6;
constexpr qsizetype kHintsMaxWidth = 7;
constexpr qsizetype kHintsMaxHeight = 8;
// The least length readHints() accepts: index 8, the maximum height, must be there.
constexpr qsizetype kHintsValues = 9;
constexpr uint32_t kHintsMinSize = 1u << 4;
constexpr uint32_t kHintsMaxSize = 1u << 5;

// _NET_FRAME_EXTENTS: four values.
enum Extent { kLeft, kRight, kTop, kBottom, kExtents };

// _NET_WM_ICON: width, height, then width * height ARGB pixels, for each size in turn.
constexpr qsizetype kIconHeader = 2;

// The root, a frame, and a frame's inner part before the window itself.
constexpr int kFrameDepth = 2;

} // namespace

WindowInspector::WindowInspector(xcb_connection_t *connection, xcb_window_t root)
    : connection_(connection), root_(root)
{}

// The 0 has the server make the atom if it does not exist yet, so XCB_ATOM_NONE comes back only
// when the request fails.
xcb_atom_t WindowInspector::atom(const char *name)
{
    const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString WindowInspector::atomName(xcb_atom_t atom)
{
    const XReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply)
        return QString();
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
}

QByteArray WindowInspector::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                     uint8_t format)
{
    const XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, kPropertyUnits),
        nullptr));
    // An absent property is answered with type None and format 0, so it ends here too: the caller
    // gets the same empty array for a property that is absent, of another type or unreadable.
    if (!reply || reply->type != type || reply->format != format)
        return QByteArray();
    const int bytes = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), bytes);
}

QList<quint32> WindowInspector::cardinals(xcb_window_t window, const char *name, xcb_atom_t type)
{
    const QByteArray bytes = property(window, atom(name), type, kFormat32);
    // Values of format 32 arrive in the client's byte order, so the bytes are copied as they are;
    // 16 bytes give four values.
    QList<quint32> values(bytes.size() / qsizetype(sizeof(quint32)));
    if (!values.isEmpty())
        std::memcpy(values.data(), bytes.constData(),
                    static_cast<std::size_t>(values.size()) * sizeof(quint32));
    return values;
}

WindowInspector::Window WindowInspector::window(xcb_window_t id)
{
    Window window;
    window.id = id;
    readPlace(window);
    readNames(window);
    readHints(window);
    readIcons(window);
    return window;
}

void WindowInspector::readPlace(Window &window)
{
    const XReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window.id), nullptr));
    // Viewable means that the window and its ancestors are all mapped; one mapped inside an
    // unmapped frame does not count.
    window.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window.id), nullptr));
    // The geometry's own x and y are relative to the parent, which may be a frame, so the window's
    // corner (0, 0) is translated to the root instead.
    const XReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window.id, root_, 0, 0), nullptr));
    if (geometry && origin) {
        window.size = QSize(geometry->width, geometry->height);
        window.geometry = QRect(QPoint(origin->dst_x, origin->dst_y), window.size);
    }
    window.frame = window.geometry;
    const QList<quint32> extents = cardinals(window.id, "_NET_FRAME_EXTENTS");
    // The extents come as left, right, top, bottom, while adjust() takes left, top, right, bottom.
    // With 1, 1, 20, 5 a 200 x 150 window at (100, 100) gets a 202 x 175 frame at (99, 80).
    if (extents.size() == kExtents)
        window.frame.adjust(-int(extents[kLeft]), -int(extents[kTop]), int(extents[kRight]),
                            int(extents[kBottom]));
}

void WindowInspector::readNames(Window &window)
{
    window.netWmName =
        QString::fromUtf8(property(window.id, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
    window.wmName = QString::fromLatin1(property(window.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
    const QByteArray wmClass = property(window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // The value is two strings, each ended by a zero byte, so the split leaves an empty last part
    // to drop.
    for (const QByteArray &part : wmClass.split('\0')) {
        if (!part.isEmpty())
            window.wmClass << QString::fromLatin1(part);
    }
}

void WindowInspector::readHints(Window &window)
{
    const QList<quint32> hints = cardinals(window.id, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
    if (hints.size() >= kHintsValues) {
        if (hints[kHintsFlags] & kHintsMinSize)
            window.minSize = QSize(int(hints[kHintsMinWidth]), int(hints[kHintsMinHeight]));
        if (hints[kHintsFlags] & kHintsMaxSize)
            window.maxSize = QSize(int(hints[kHintsMaxWidth]), int(hints[kHintsMaxHeight]));
    }
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    for (quint32 protocol : cardinals(window.id, "WM_PROTOCOLS", XCB_ATOM_ATOM))
        window.takesDelete = window.takesDelete || protocol == deleteWindow;
    for (quint32 action : cardinals(window.id, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM))
        window.allowedActions << atomName(action);
    // The type of this property is an atom of the same name; asked for under another type,
    // property() would give nothing.
    window.motifHints = cardinals(window.id, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
}

void WindowInspector::readIcons(Window &window)
{
    const QList<quint32> icons = cardinals(window.id, "_NET_WM_ICON");
    for (qsizetype at = 0; at + kIconHeader <= icons.size();) {
        const int width = int(icons[at]);
        const int height = int(icons[at + 1]);
        at += kIconHeader;
        // A header without room for its pixels ends the reading, and the icons before it are kept.
        // A 16 x 16 icon takes 2 + 256 values, so the next header is at 258.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > icons.size())
            break;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, icons[at++]);
        }
        window.icons << image;
    }
}

// Searches depth first. From the root with depth 2 it looks at three levels: the root's children,
// their children and the children of those. A window with the right process id is not searched
// further, even when it is not mapped. The recursion shares found, so with first set one hit stops
// every level.
void WindowInspector::findMapped(xcb_window_t parent, quint32 pid, int depth, bool first,
                                 QList<Window> &found)
{
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (first && !found.isEmpty())
            return;
        const QList<quint32> owner = cardinals(children[i], "_NET_WM_PID");
        if (owner.size() == 1 && owner.first() == pid) {
            Window one = window(children[i]);
            if (one.mapped)
                found.append(one);
        } else if (depth > 0) {
            // A window manager puts each window into a frame of its own.
            findMapped(children[i], pid, depth - 1, first, found);
        }
    }
}

std::optional<WindowInspector::Window> WindowInspector::mappedWindowOf(quint32 pid)
{
    QList<Window> found;
    findMapped(root_, pid, kFrameDepth, true, found);
    if (found.isEmpty())
        return std::nullopt;
    return found.constFirst();
}

QList<WindowInspector::Window> WindowInspector::mappedWindowsOf(quint32 pid)
{
    QList<Window> found;
    findMapped(root_, pid, kFrameDepth, false, found);
    return found;
}
