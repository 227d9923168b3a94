/*
 * Opens the process's /proc files afresh on each call, so a figure holds for that moment and two
 * calls can be subtracted. Memory sizes and switch counts go through field(), while cpuSeconds()
 * takes the single line of stat apart itself. What cannot be read comes back as nullopt, or as an
 * empty map from threads().
 */
#include "processprobe.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The number after "key:" in a /proc status file.
std::optional<long> field(const std::string &path, const std::string &key)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a key that merely begins a longer name does not
        // match.
        if (line.compare(0, key.size() + 1, key + ":") != 0)
            continue;
        // Extraction skips the blanks before the number and stops at the unit: "VmRSS:   5120 kB"
        // gives 5120.
        std::istringstream value(line.substr(key.size() + 1));
        long number = 0;
        if (value >> number)
            return number;
    }
    return std::nullopt;
}

} // namespace

ProcessProbe::ProcessProbe(pid_t pid) : pid_(pid) {}

std::optional<long> ProcessProbe::peakResidentKb() const
{
    return field("/proc/" + std::to_string(pid_) + "/status", "VmHWM");
}

std::optional<long> ProcessProbe::residentKb() const
{
    return field("/proc/" + std::to_string(pid_) + "/status", "VmRSS");
}

std::optional<long> ProcessProbe::anonymousKb() const
{
    return field("/proc/" + std::to_string(pid_) + "/status", "RssAnon");
}

std::optional<double> ProcessProbe::cpuSeconds() const
{
    // The fields after the command name, which is in parentheses and may hold spaces.
    constexpr int kUserTimeField = 14;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    // The last parenthesis is the one to look for, since a command name may contain some itself,
    // as in "(a) b)".
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return std::nullopt;
    // Two characters on, past the parenthesis and the space, the first word is the state.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skipped;
    // From the state (field 3) on to the user time, with the system time after it.
    for (int field = 3; field < kUserTimeField; ++field)
        fields >> skipped;
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system))
        return std::nullopt;
    // Both counts are in clock ticks: 150 user and 50 system at 100 ticks a second make 2.0
    // seconds.
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

std::map<pid_t, ProcessProbe::Thread> ProcessProbe::threads() const
{
    std::map<pid_t, Thread> found;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR *directory = ::opendir(tasks.c_str());
    if (!directory)
        return found;
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        Thread thread;
        std::ifstream comm(task + "/comm");
        std::getline(comm, thread.name);
        // A thread may end between the listing and this read; its counts then stay 0.
        thread.voluntary = field(task + "/status", "voluntary_ctxt_switches").value_or(0);
        thread.involuntary = field(task + "/status", "nonvoluntary_ctxt_switches").value_or(0);
        found.emplace(static_cast<pid_t>(std::stol(entry->d_name)), thread);
    }
    ::closedir(directory);
    return found;
}
