// zem-reader-sim: an emulated card reader on a pseudo-terminal, for trying the test program
// without hardware. Prints the device path it serves, then runs until interrupted.

#include "readersim.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &wake, 1);
}

void usage(std::ostream &out)
{
    out << "Usage: zem-reader-sim [options]\n"
           "Emulates a smart-card reader/writer on a pseudo-terminal and prints its device path.\n"
           "\n"
           "Options:\n"
           "  --id TEXT           identification text (default \"ZEM SIM READER 1.0\")\n"
           "  --no-card           no card inserted (the internal memory still answers)\n"
           "  --reply-delay MS    wait this long before each answer\n"
           "  --baud RATE         send each byte as slowly as a line at this speed would\n"
           "  -h, --help          show this help\n";
}

bool number(const char *text, int &value)
{
    char *end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!*text || *end || parsed < 0 || parsed > 1000000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ReaderSim::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        int value = 0;
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "--no-card") {
            options.cardInserted = false;
        } else if (arg == "--id" && hasValue) {
            options.identification = argv[++i];
        } else if (arg == "--reply-delay" && hasValue && number(argv[i + 1], value)) {
            options.replyDelay = std::chrono::milliseconds(value);
            ++i;
        } else if (arg == "--baud" && hasValue && number(argv[i + 1], value) && value > 0) {
            options.baud = value;
            ++i;
        } else {
            std::cerr << "zem-reader-sim: bad option or value: " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    if (::pipe(stopPipe) != 0) {
        std::perror("zem-reader-sim: pipe");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    ReaderSim sim(options);
    std::string error;
    if (!sim.start(&error)) {
        std::cerr << "zem-reader-sim: " << error << "\n";
        return 1;
    }
    std::cout << sim.devicePath() << std::endl;

    char wake = 0;
    while (::read(stopPipe[0], &wake, 1) < 0 && errno == EINTR) {
    }
    sim.stop();
    return 0;
}
