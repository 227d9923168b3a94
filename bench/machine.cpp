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

} // namespace

std::string Machine::describe()
{
    utsname system{};
    uname(&system);
    std::ostringstream text;
    text << "date:    " << today() << "\n"
         << "machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " cores online, " << cpuModel() << "\n"
         << "system:  " << system.sysname << " " << system.release << " " << system.machine
         << ", Qt " << qVersion() << "\n";
    return text.str();
}
