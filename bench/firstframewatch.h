#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <xcb/xcb.h>

// Watches an X server for the first frame a program draws: a plain X client that is told of
// every top-level window as it is made (SubstructureNotify on the root) and of the first drawing
// into it once it is mapped (the DAMAGE extension). Programs made with Qt map their windows with
// no background, so the first damage is the program's own first frame, not the server's
// clearing. The same for any program, so that two programs are timed alike.
class FirstFrameWatch
{
public:
    using Clock = std::chrono::steady_clock;

    FirstFrameWatch() = default;
    ~FirstFrameWatch();
    FirstFrameWatch(const FirstFrameWatch &) = delete;
    FirstFrameWatch &operator=(const FirstFrameWatch &) = delete;

    bool connect(const std::string &display, std::string &error);
    // The moment the first top-level window made from now on was first drawn into after it was
    // mapped; nothing when none was within the limit.
    std::optional<Clock::time_point> nextFirstFrame(std::chrono::milliseconds limit);

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    uint8_t damageEvent_ = 0;
};
