#pragma once

#include <QString>
#include <string>
#include <sys/types.h>
#include <vector>

// A program a virtual display runs: its X server or its window manager. Its output goes nowhere;
// it is ended with the test's thread that started it, so that a test that crashes leaves none
// behind, and stopped (SIGTERM, then SIGKILL) when this goes.
class DisplayProcess
{
public:
    // The server writes the display number it picked on this descriptor.
    static constexpr int kDisplayFd = 3;

    DisplayProcess() = default;
    ~DisplayProcess();
    DisplayProcess(const DisplayProcess &) = delete;
    DisplayProcess &operator=(const DisplayProcess &) = delete;

    // Starts the program with display, when given, as its DISPLAY, and keepFd, when given, as
    // its kDisplayFd. False when it could not be started.
    bool start(std::vector<std::string> arguments, const QString &display = QString(),
               int keepFd = -1);
    // Whether it has ended (and is then no longer this one's to stop).
    bool ended();
    void stop();

private:
    pid_t pid_ = -1;
};
