/*
 * Reads the machine's processor, load and stolen time from /proc and joins them with system calls'
 * answers into the text printed above the figures. stolenMs() is a running total, so a caller
 * reads it before and after its work and subtracts.
 */
#include "machine.h"

#include <QtGlobal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    const std::string key = "model name";
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        // The value starts two places after the colon, past the space: "model name : X" gives "X".
        // A line that ends at the colon is passed over.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon + 2 <= line.size())
            return line.substr(colon + 2);
    }
    return "unknown processor";
}

std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    return text;
}

constexpr double kMsPerSecond = 1000.0;
// The steal column of the "cpu" line in /proc/stat: user nice system idle iowait irq softirq steal.
constexpr int kStealColumn = 8;

} // namespace

std::string Machine::loadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Machine::stolenMs()
{
    std::ifstream stat("/proc/stat");
    std::string label;
    stat >> label;
    long long ticks = 0;
    // Each read overwrites ticks, so after the eighth column it holds the steal value alone, not a
    // sum.
    for (int column = 1; column <= kStealColumn && stat >> ticks; ++column) {
    }
    // At 100 ticks a second, 250 ticks are 2500 ms.
    return double(ticks) * kMsPerSecond / double(sysconf(_SC_CLK_TCK));
}

std::string Machine::describe()
{
    utsname system{};
    uname(&system);
    std::ostringstream text;
    text << "date:    " << today() << "\n"
         << "machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " cores online, " << cpuModel() << "\n"
         << "system:  " << system.sysname << " " << system.release << " " << system.machine
         << ", Qt " << qVersion() << "\n"
         << "load:    " << loadAverage() << " (1, 5, 15 min) at the start\n";
    return text.str();
}
