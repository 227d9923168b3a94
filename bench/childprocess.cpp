/*
 * Spawns a program with its standard output on a pipe and hands that output back as lines. After
 * start, readLine and idle both take bytes from the same pipe, but only readLine keeps them, in
 * pending_, where a part of a line waits for the rest. Either stop or wait ends the run: stop asks
 * the child to terminate, wait lets it finish and collects its exit status and CPU time. Both reap
 * the child, close the pipe and clear pending_.
 */
#include "childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
constexpr std::size_t kReadChunk = 256;
constexpr char kNewline = '\n';
constexpr double kMsPerSecond = 1000.0;
constexpr double kMsPerMicrosecond = 0.001;

// 1 s and 500000 us give 1000 + 500 = 1500 ms.
double ms(const timeval &time)
{
    return double(time.tv_sec) * kMsPerSecond + double(time.tv_usec) * kMsPerMicrosecond;
}
} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const std::string &program, const std::vector<std::string> &environment,
                         std::string &error)
{
    return start(program, {}, environment, error);
}

bool ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &environment, std::string &error)
{
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    // The wanted entries go first, and an inherited one is added only when its name is not among
    // them, so no name is passed twice. The "=" is part of the comparison: a wanted PATHEXT=x does
    // not displace an inherited PATH.
    std::vector<std::string> entries = environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string existing = *entry;
        const std::string name = existing.substr(0, existing.find('='));
        bool replaced = false;
        for (const std::string &wanted : environment)
            replaced = replaced || wanted.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            entries.push_back(existing);
    }
    // These pointers lead into the strings of entries, so entries must not change or go away
    // before the spawn. The same holds for words and argv below.
    std::vector<char *> envp;
    for (std::string &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry the close-on-exec flag, so the child keeps its standard
    // output while both original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    startedAt_ = Moment::Clock::now();
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent has to give up its write end as well: while it is open, reading the pipe would
    // never come to an end after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (failed != 0) {
        ::close(pipe[0]);
        pid_ = -1;
        error = program + ": " + std::strerror(failed);
        return false;
    }
    output_ = pipe[0];
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit)
{
    const auto deadline = Moment::Clock::now() + limit;
    for (;;) {
        // Looked for before the time is checked: one read may bring several lines, and those
        // already held are returned without waiting, even with a limit of zero.
        const std::size_t newline = pending_.find(kNewline);
        if (newline != std::string::npos) {
            const std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // Rounded up, so that the last 0.4 ms become a wait of 1 ms; rounded down they would be 0
        // and end the wait early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Moment::Clock::now());
        if (output_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[kReadChunk];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::idle(std::chrono::milliseconds length)
{
    const auto deadline = Moment::Clock::now() + length;
    while (Moment::Clock::now() < deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Moment::Clock::now());
        if (output_ >= 0) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                char buffer[kReadChunk];
                if (::read(output_, buffer, sizeof buffer) <= 0) {
                    ::close(output_);
                    // At the end of output poll reports the pipe ready at once, every time.
                    // Without closing it here the loop would spin until the deadline and burn CPU;
                    // with -1 it sleeps in the other branch.
                    output_ = -1;
                }
            }
        } else {
            ::poll(nullptr, 0, static_cast<int>(left.count()));
        }
    }
}

void ChildProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    pending_.clear();
}

ChildProcess::Exit ChildProcess::wait()
{
    Exit exit;
    if (output_ >= 0) {
        // Read to the end, so that nothing the program still prints finds the pipe gone.
        char buffer[kReadChunk];
        ssize_t got = 0;
        while ((got = ::read(output_, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        }
        ::close(output_);
        output_ = -1;
    }
    pending_.clear();
    if (pid_ <= 0)
        return exit;
    int status = 0;
    // wait4 fills in the usage of this one child as it reaps it, so other children do not count.
    rusage used{};
    while (::wait4(pid_, &status, 0, &used) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal has no exit status, and the field stays empty.
    if (WIFEXITED(status))
        exit.status = WEXITSTATUS(status);
    exit.cpuMs = ms(used.ru_utime) + ms(used.ru_stime);
    return exit;
}
