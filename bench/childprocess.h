#pragma once

#include "moment.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program the bench starts and watches: its standard output comes back line by line, its
// standard error is dropped (Qt's start-up chatter would only garble the table).
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // How a program that ended ended: its exit status (none when a signal ended it) and the
    // user and system CPU time it used, all its life.
    struct Exit
    {
        std::optional<int> status;
        double cpuMs = 0;
    };

    // Starts program with the bench's environment plus these NAME=value entries.
    bool start(const std::string &program, const std::vector<std::string> &environment,
               std::string &error);
    // The same with these arguments after the program's name.
    bool start(const std::string &program, const std::vector<std::string> &arguments,
               const std::vector<std::string> &environment, std::string &error);
    pid_t pid() const { return pid_; }
    // The moment right before the process was created.
    Moment::Clock::time_point startedAt() const { return startedAt_; }

    // The next line of output, or nothing when none came within the limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    // Waits for output that never comes: the bench's way of letting the child be.
    void idle(std::chrono::milliseconds length);
    void stop();
    // Waits for the program to end by itself, dropping what it still prints.
    Exit wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    Moment::Clock::time_point startedAt_{};
};
