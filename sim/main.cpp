// zem-reader-sim: an emulated card reader on a pseudo-terminal, for trying the test program
// without hardware. Prints the device path it serves, then runs until interrupted.

#include "memoryfile.h"
#include "readablebytes.h"
#include "readersim.h"
#include "simcommandline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr char kProgram[] = "zem-reader-sim: ";

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    // Whatever the signal interrupted may be about to look at errno.
    const int interrupted = errno;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &wake, 1);
    errno = interrupted;
}

// A stop signal that comes at any time after this, even before the line is up, ends the
// program the orderly way. Stop signals that whoever started it left blocked are unblocked, as
// a program that cannot be stopped is no use; one already waiting is then taken as well.
bool catchStopSignals()
{
    if (::pipe(stopPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signalNumber : kStopSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0)
            return false;
        sigaddset(&stopSignals, signalNumber);
    }
    // A reader whose log reader has gone keeps serving: a write to a closed pipe fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    return sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr) == 0;
}

void waitForStopSignal()
{
    char wake = 0;
    while (::read(stopPipe[0], &wake, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!catchStopSignals()) {
        std::perror("zem-reader-sim: signals");
        return kFailure;
    }
    SimCommandLine commandLine;
    switch (commandLine.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case SimCommandLine::Action::Help:
        std::cout << SimCommandLine::helpText();
        return 0;
    case SimCommandLine::Action::Version:
        std::cout << "zem-reader-sim " << ZEM_VERSION << "\n"
                  << ZEM_COPYRIGHT << "\nLicense: " << ZEM_LICENSE << "\n";
        return 0;
    case SimCommandLine::Action::Error:
        std::cerr << kProgram << commandLine.errorText() << "\n"
                  << "Try 'zem-reader-sim --help'.\n";
        return kUsageError;
    case SimCommandLine::Action::Run:
        break;
    }

    ReaderSim sim(commandLine.readerOptions());
    std::optional<MemoryFile> memoryFile;
    // Written by the emulator's thread, read once it has stopped.
    std::size_t unsavedWrites = 0;
    bool saveFailing = false;
    if (!commandLine.memoryFile().empty()) {
        memoryFile.emplace(commandLine.memoryFile());
        std::string error;
        if (!memoryFile->open(sim, &error)) {
            std::cerr << kProgram << error << "\n";
            return kFailure;
        }
        // A write that cannot be kept is answered as failed. The reason is told when saving
        // starts to fail, not for every write after it, and again when it works once more.
        sim.setWriteObserver([&](ReaderSim::Memory) {
            std::string saveError;
            const bool saved = memoryFile->save(sim, &saveError);
            if (!saved && !saveFailing)
                std::cerr << kProgram << saveError << "; writes are answered as failed until it "
                          << "can be saved" << std::endl;
            if (saved && saveFailing)
                std::cerr << kProgram << "memory file " << memoryFile->path() << " is saved again"
                          << std::endl;
            saveFailing = !saved;
            unsavedWrites += saved ? 0 : 1;
            return saved;
        });
    }
    if (commandLine.silent())
        sim.setResponder([](const std::string &) { return ReaderSim::Reply::silence(); });
    if (commandLine.verbose()) {
        // Once stderr fails (its reader gone, a full disk) it stays failed and the log stops.
        sim.setCommandObserver([](const std::string &command) {
            if (std::cerr)
                std::cerr << readableBytes(command) << std::endl;
        });
    }

    std::string error;
    if (!sim.start(&error)) {
        std::cerr << kProgram << error << "\n";
        return kFailure;
    }
    std::cout << sim.devicePath() << std::endl;

    waitForStopSignal();
    sim.stop();
    // Every write that was answered as written is in the file already.
    if (unsavedWrites > 0) {
        std::cerr << kProgram << unsavedWrites << " write(s) could not be saved to memory file "
                  << memoryFile->path() << " and were answered as failed\n";
        return kFailure;
    }
    return 0;
}
