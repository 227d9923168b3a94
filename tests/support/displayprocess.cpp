/*
 * Starts a program with fork and execve, and later reaps it or makes it end. pid_ carries the
 * state between the calls: above zero there is a child still to be reaped, otherwise ended and
 * stop have nothing to do.
 */
#include "displayprocess.h"

#include <QElapsedTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStopTimeout = 5s;
// How often a wait for the program to end looks again.
constexpr std::chrono::milliseconds kPollInterval = 20ms;

std::vector<char *> argvOf(std::vector<std::string> &arguments)
{
    // The pointers lead into the caller's strings, which must outlive the result and stay
    // unchanged; the null ends the list for execve.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

std::vector<std::string> environmentWith(const QString &display)
{
    const char *const kDisplay = "DISPLAY=";
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        // An inherited DISPLAY is left out when another is given, so the program finds one value;
        // without one the environment passes unchanged.
        if (display.isEmpty() || std::strncmp(*entry, kDisplay, std::strlen(kDisplay)) != 0)
            environment.emplace_back(*entry);
    }
    if (!display.isEmpty())
        environment.push_back(kDisplay + display.toStdString());
    return environment;
}

} // namespace

DisplayProcess::~DisplayProcess()
{
    stop();
}

bool DisplayProcess::start(std::vector<std::string> arguments, const QString &display, int keepFd)
{
    std::vector<std::string> environment = environmentWith(display);
    std::vector<char *> argv = argvOf(arguments);
    std::vector<char *> envp = argvOf(environment);
    const pid_t parent = getpid();

    pid_ = fork();
    // True means the fork worked. A failed execve shows later, as a child that has ended.
    if (pid_ != 0)
        return pid_ > 0;
    // The child: only calls that are safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come, so the child leaves by
    // itself.
    if (getppid() != parent)
        _exit(EXIT_FAILURE);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    // dup2 onto the same number does nothing and would leave close-on-exec set; a real copy has it
    // cleared.
    if (keepFd == kDisplayFd)
        fcntl(keepFd, F_SETFD, 0);
    else if (keepFd >= 0)
        dup2(keepFd, kDisplayFd);
    execve(argv[0], argv.data(), envp.data());
    _exit(EXIT_FAILURE);
}

bool DisplayProcess::ended()
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    // Once reaped, the number may go to another process, so stop must not signal it.
    pid_ = -1;
    return true;
}

void DisplayProcess::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (!ended() && clock.elapsed() < kStopTimeout.count())
        std::this_thread::sleep_for(kPollInterval);
    // Still set only if the wait ran out, as ended clears it.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}
