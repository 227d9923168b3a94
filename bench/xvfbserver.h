#pragma once

#include <string>
#include <sys/types.h>

// An X server of the bench's own (Xvfb on a display number it picks itself, no window manager),
// so that the start-up of a program on a real X server can be timed the same way for every
// program and every machine.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False, with the reason, when Xvfb is not there or does not start.
    bool start(std::string &error);
    // ":N", for DISPLAY.
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
