/*
 * Runs Xvfb as a child process for as long as the object lives. start() spawns it with the write
 * end of a pipe and blocks until the display number has come through, so display() is usable once
 * start() has returned true. The destructor ends the process, also when start() failed after the
 * spawn.
 */
#include "xvfbserver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr std::chrono::milliseconds kStartLimit{15000};
const char *const kXvfb = "/usr/bin/Xvfb";
// The size the tests' X server has: the main window and CuteCom's fit with room to spare.
const char *const kScreen = "1024x768x24";
constexpr std::size_t kReadChunk = 16;

} // namespace

XvfbServer::~XvfbServer()
{
    // Without a child pid_ is -1, and kill() with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Waits until the server has really ended and reaps it, so no zombie is left; a signal
        // that interrupts the wait only starts it again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool XvfbServer::start(std::string &error)
{
    if (::access(kXvfb, X_OK) != 0) {
        error = std::string(kXvfb) + " is not installed (Debian package xvfb)";
        return false;
    }
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // -displayfd: Xvfb picks a free display number and writes it there.
    const std::string fd = std::to_string(pipe[1]);
    std::vector<std::string> arguments = {kXvfb, "-displayfd", fd,  "-nolisten",
                                          "tcp", "-screen",    "0", kScreen};
    // Points into the strings of arguments, which therefore must stay alive and unchanged until
    // the spawn.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end stays open in the server: dup2 onto itself clears its close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], pipe[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&pid_, kXvfb, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // posix_spawn returns the error number instead of setting errno. With this process's write end
    // closed, a server that exits early shows as end of file on the pipe, not as a wait for the
    // full limit.
    if (failed != 0) {
        ::close(pipe[0]);
        // The value is unspecified after a failed spawn, and the destructor acts on any positive
        // one.
        pid_ = -1;
        error = std::string("Xvfb: ") + std::strerror(failed);
        return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (number.find('\n') == std::string::npos) {
        // Worked out anew each time, so kStartLimit bounds the whole wait and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{pipe[0], POLLIN, 0};
        char buffer[kReadChunk];
        ssize_t got = 0;
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
            (got = ::read(pipe[0], buffer, sizeof buffer)) <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    // The newline is what proves the number complete: "1" alone could be the start of "12". With
    // it, "12\n" becomes ":12".
    if (number.empty() || number.find('\n') == std::string::npos) {
        error = "Xvfb gave no display number";
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}
