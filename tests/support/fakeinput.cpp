/*
 * Turns key names and screen points into XTEST events on one X connection. typeKey goes from name
 * to keysym to the server's keycode before it sends anything, and both typeKey and click pass
 * their events through fake, which waits for the server's verdict on each. They finish with sync,
 * so earlier requests on the connection have been handled when they return.
 */
#include "fakeinput.h"

#include "xreply.h"

#include <QList>
#include <utility>
#include <xcb/xtest.h>

namespace {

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
    // The range starts after the space, which has to be given by name, as "space".
    if (name.size() == 1 && name.at(0).unicode() >= kFirstPrintable &&
        name.at(0).unicode() <= kLastPrintable)
        return name.at(0).unicode();
    for (const NamedKey &key : kKeys) {
        if (name == QLatin1String(key.name))
            return key.keysym;
    }
    return kNoSymbol;
}

} // namespace

FakeInput::FakeInput(xcb_connection_t *connection, xcb_window_t root)
    : connection_(connection), root_(root)
{}

xcb_keycode_t FakeInput::keycodeOf(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    // Unused places in the mapping hold zero too, so looking for kNoSymbol would find a key
    // without a symbol. Zero can mean "not found" because X keycodes start at 8.
    if (!mapping || keysym == kNoSymbol)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    // Only the unshifted symbol of each key: the tests type nothing that needs Shift.
    for (int i = 0; i < count; ++i) {
        // The mapping is a flat table with keysyms_per_keycode entries for each key, the unshifted
        // one first. With min_keycode 8, a match at i = 30 is keycode 38. "A" is not found where
        // the key's first symbol is "a".
        if (symbols[i * mapping->keysyms_per_keycode] == keysym)
            return static_cast<xcb_keycode_t>(setup->min_keycode + i);
    }
    return 0;
}

bool FakeInput::fake(uint8_t type, uint8_t detail, std::optional<QPoint> position)
{
    // XCB_CURRENT_TIME is zero, which XTEST takes as no delay. The root window is named just for a
    // motion, whose coordinates are then counted from its corner.
    const xcb_void_cookie_t sent =
        xcb_test_fake_input_checked(connection_, type, detail, XCB_CURRENT_TIME,
                                    position ? root_ : xcb_window_t(XCB_WINDOW_NONE),
                                    static_cast<int16_t>(position.value_or(QPoint()).x()),
                                    static_cast<int16_t>(position.value_or(QPoint()).y()), 0);
    const XReply<xcb_generic_error_t> error(xcb_request_check(connection_, sent));
    return !error;
}

bool FakeInput::click(QPoint position, uint8_t button)
{
    // The pointer moves there first (a motion with detail 0 is to an absolute place on the root).
    constexpr uint8_t kAbsolute = 0;
    const bool ok = fake(XCB_MOTION_NOTIFY, kAbsolute, position) &&
                    fake(XCB_BUTTON_PRESS, button) && fake(XCB_BUTTON_RELEASE, button);
    sync();
    return ok;
}

bool FakeInput::typeKey(const QString &key)
{
    // The modifiers before the key, each held while it is typed: "Ctrl+a", "Shift+F10".
    QString name = key;
    QList<xcb_keycode_t> held;
    for (const auto &[prefix, modifier] :
         {std::pair{kControlPrefix, "Control_L"}, std::pair{kShiftPrefix, "Shift_L"}}) {
        // Control is tried before Shift and each prefix once, so "Shift+Ctrl+a" leaves "Ctrl+a",
        // which is no key name, and the call fails.
        if (!name.startsWith(prefix))
            continue;
        name = name.mid(prefix.size());
        const xcb_keycode_t code = keycodeOf(keysymOf(QString::fromLatin1(modifier)));
        if (!code)
            return false;
        held << code;
    }
    const xcb_keycode_t keycode = keycodeOf(keysymOf(name));
    // Every code is known before the first press, so a key that is not on the keyboard leaves no
    // modifier held down.
    if (!keycode)
        return false;
    bool ok = true;
    for (const xcb_keycode_t code : held)
        ok = ok && fake(XCB_KEY_PRESS, code);
    ok = ok && fake(XCB_KEY_PRESS, keycode) && fake(XCB_KEY_RELEASE, keycode);
    // Released in reverse order. fake stands before ok so that the release is sent even after a
    // failure; the other way round, a modifier could stay down for later keys.
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        ok = fake(XCB_KEY_RELEASE, *code) && ok;
    sync();
    return ok;
}

void FakeInput::sync()
{
    // The focus itself does not matter: the server handles a connection's requests in order, so
    // its reply shows that the earlier ones are done.
    const XReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
