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

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &wake, 1);
}

bool catchStopSignals()
{
    if (::pipe(stopPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
    return true;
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
    SimCommandLine commandLine;
    switch (commandLine.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case SimCommandLine::Action::Help:
        std::cout << SimCommandLine::helpText();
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
    if (!commandLine.memoryFile().empty()) {
        memoryFile.emplace(commandLine.memoryFile());
        std::string error;
        const MemoryFile::Load loaded = memoryFile->load(sim, &error);
        // A missing file is made at once, so that a path that cannot be written shows now
        // rather than at the first write.
        if (loaded == MemoryFile::Load::Failed ||
            (loaded == MemoryFile::Load::Missing && !memoryFile->save(sim, &error))) {
            std::cerr << kProgram << error << "\n";
            return kFailure;
        }
        sim.setWriteObserver([&](ReaderSim::Memory) {
            std::string saveError;
            if (!memoryFile->save(sim, &saveError))
                std::cerr << kProgram << saveError << std::endl;
        });
    }
    if (commandLine.silent())
        sim.setResponder([](const std::string &) { return ReaderSim::Reply::silence(); });
    if (commandLine.verbose())
        sim.setCommandObserver(
            [](const std::string &command) { std::cerr << readableBytes(command) << std::endl; });

    if (!catchStopSignals()) {
        std::perror("zem-reader-sim: pipe");
        return kFailure;
    }
    std::string error;
    if (!sim.start(&error)) {
        std::cerr << kProgram << error << "\n";
        return kFailure;
    }
    std::cout << sim.devicePath() << std::endl;

    waitForStopSignal();
    sim.stop();
    if (memoryFile && !memoryFile->save(sim, &error)) {
        std::cerr << kProgram << error << "\n";
        return kFailure;
    }
    return 0;
}
