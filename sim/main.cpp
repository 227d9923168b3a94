// zem-reader-sim: an emulated card reader on a pseudo-terminal, for trying the test program
// without hardware. Prints the device path it serves, then runs until interrupted.

#include "faulttext.h"
#include "memoryfile.h"
#include "readersim.h"
#include "simcommandline.h"
#include "stoppableoutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr char kProgram[] = "zem-reader-sim: ";
constexpr int kNoTimeout = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Readable from the first stop signal on, and never read: every wait of the program watches it.
int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    // Whatever the signal interrupted may be about to look at errno.
    const int interrupted = errno;
    const char wake = 1;
    // A full pipe is readable already: the stop is known.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &wake, 1);
    errno = interrupted;
}

// A stop signal that comes at any time after this, even before the line is up, ends the
// program the orderly way. Stop signals that whoever started it left blocked are unblocked, as
// a program that cannot be stopped is no use; one already waiting is then taken as well.
bool catchStopSignals()
{
    // Non-blocking, so that signals beyond what the pipe holds never hold up the handler.
    if (::pipe2(stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // Without SA_RESTART: a call that a stop interrupts ends, rather than starting its wait anew.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signalNumber : kStopSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0)
            return false;
        sigaddset(&stopSignals, signalNumber);
    }
    // A reader whose log reader has gone keeps serving: a write to a closed pipe fails instead.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return false;
    return sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr) == 0;
}

void waitForStopSignal()
{
    // Looked at, not read, so that it stays readable for the waits that come after.
    pollfd stop = {stopPipe[0], POLLIN, 0};
    while (::poll(&stop, 1, kNoTimeout) < 0 && errno == EINTR) {
    }
}

// Help, version or a usage error: what is asked for instead of a reader.
int answerWithoutServing(SimCommandLine::Action action, const std::string &error,
                         StoppableOutput &out, StoppableOutput &err)
{
    switch (action) {
    case SimCommandLine::Action::Help:
        (void)out.write(SimCommandLine::helpText());
        return 0;
    case SimCommandLine::Action::Version:
        (void)out.write(std::string("zem-reader-sim ") + ZEM_VERSION + "\n" + ZEM_COPYRIGHT +
                        "\nLicense: " + ZEM_LICENSE + "\n");
        return 0;
    case SimCommandLine::Action::Error:
        (void)err.write(kProgram + error + "\n" + "Try 'zem-reader-sim --help'.\n");
        return kUsageError;
    case SimCommandLine::Action::Run:
        break;
    }
    return 0;
}

// Written by the emulator's thread, read once it has stopped.
struct SaveTally
{
    std::size_t unsavedWrites = 0;
    bool failing = false;
};

// A write that cannot be kept is answered as failed. The reason is told when saving starts to
// fail, not for every write after it, and again when it works once more.
void saveEveryWrite(ReaderSim &sim, MemoryFile &memoryFile, StoppableOutput &err, SaveTally &tally)
{
    sim.setWriteObserver([&](ReaderSim::Memory) {
        std::string saveError;
        const bool saved = memoryFile.save(sim, &saveError);
        if (!saved && !tally.failing)
            (void)err.write(kProgram + saveError +
                            "; writes are answered as failed until it can be saved\n");
        if (saved && tally.failing)
            (void)err.write(std::string(kProgram) + "memory file " + memoryFile.path() +
                            " is saved again\n");
        tally.failing = !saved;
        tally.unsavedWrites += saved ? 0 : 1;
        return saved;
    });
}

// Once stderr fails (its reader gone, a full disk) it stays failed and the log stops. The log
// and the save messages run on the emulator's thread; the main thread writes to stderr only
// before it starts and after it has stopped, never alongside.
void logCommands(ReaderSim &sim, StoppableOutput &err, ReaderSim::Milliseconds slow)
{
    sim.setFaultObserver([&err, slow](const std::string &command, ReaderSim::Fault fault) {
        if (!err.failed())
            (void)err.write(loggedCommand(command, fault, slow) + "\n");
    });
}

// Serves the line until a stop signal comes.
int serve(const SimCommandLine &commandLine, StoppableOutput &out, StoppableOutput &err)
{
    ReaderSim sim(commandLine.readerOptions());
    std::optional<MemoryFile> memoryFile;
    SaveTally tally;
    std::string error;
    if (!commandLine.memoryFile().empty()) {
        memoryFile.emplace(commandLine.memoryFile());
        if (!memoryFile->open(sim, &error)) {
            (void)err.write(kProgram + error + "\n");
            return kFailure;
        }
        saveEveryWrite(sim, *memoryFile, err, tally);
    }
    if (commandLine.silent())
        sim.setResponder([](const std::string &) { return ReaderSim::Reply::silence(); });
    if (commandLine.verbose())
        logCommands(sim, err, commandLine.readerOptions().faults.slow);

    if (!sim.start(&error)) {
        (void)err.write(kProgram + error + "\n");
        return kFailure;
    }
    (void)out.write(sim.devicePath() + "\n");

    waitForStopSignal();
    sim.stop();
    if (commandLine.faultsGiven())
        (void)err.write(kProgram + faultSummary(sim.faultCounts()) + "\n");
    // Every write that was answered as written is in the file already.
    if (tally.unsavedWrites > 0) {
        (void)err.write(kProgram + std::to_string(tally.unsavedWrites) +
                        " write(s) could not be saved to memory file " + memoryFile->path() +
                        " and were answered as failed\n");
        return kFailure;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!catchStopSignals()) {
        // No stop to wait for: a stop signal still has its default effect, and ends this wait.
        std::perror("zem-reader-sim: signals");
        return kFailure;
    }
    // Text that stdout or stderr does not take before a stop is lost: the status tells what
    // became of the run in any case.
    StoppableOutput out(STDOUT_FILENO, stopPipe[0]);
    StoppableOutput err(STDERR_FILENO, stopPipe[0]);
    SimCommandLine commandLine;
    std::string error;
    const SimCommandLine::Action action =
        commandLine.parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (action != SimCommandLine::Action::Run)
        return answerWithoutServing(action, error, out, err);
    return serve(commandLine, out, err);
}
