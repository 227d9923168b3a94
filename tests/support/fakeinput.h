#pragma once

#include <QPoint>
#include <QString>
#include <optional>
#include <xcb/xcb.h>

// Types and clicks on an X server as a person does at its keyboard and mouse, through XTEST.
class FakeInput
{
public:
    FakeInput(xcb_connection_t *connection, xcb_window_t root);

    // Presses and releases one key by X keysym name ("a", "5", "Delete", "BackSpace",
    // "Home"...), with "Ctrl+" or "Shift+" before it (in that order) for the key held with
    // Control or Shift. False when the key is not on the server's keyboard.
    bool typeKey(const QString &key);
    // Moves the pointer to this point of the screen and clicks the button there.
    bool click(QPoint position, uint8_t button);

    // A round trip: everything sent before it has been done by the server.
    void sync();

private:
    xcb_keycode_t keycodeOf(quint32 keysym);
    // A key, a button or, with a position on the screen, the pointer moved there.
    bool fake(uint8_t type, uint8_t detail, std::optional<QPoint> position = std::nullopt);

    xcb_connection_t *connection_;
    xcb_window_t root_;
};
