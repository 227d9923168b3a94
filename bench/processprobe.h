#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

// Reads what the kernel keeps about another process in /proc, without disturbing it.
class ProcessProbe
{
public:
    struct Thread
    {
        std::string name;
        long voluntary = 0;   // switches because the thread blocked: each one ends a wake-up
        long involuntary = 0; // switches because the thread was preempted while runnable
    };

    explicit ProcessProbe(pid_t pid);

    // Peak resident set (VmHWM), in kilobytes.
    std::optional<long> peakResidentKb() const;
    // Resident set now (VmRSS), in kilobytes.
    std::optional<long> residentKb() const;
    // The part of it that is the process's own memory, its heap among it (RssAnon), without
    // the pages of its program and libraries it has touched so far, in kilobytes.
    std::optional<long> anonymousKb() const;
    // User and system CPU time so far, in seconds, to the kernel's clock tick.
    std::optional<double> cpuSeconds() const;
    // Every thread of the process by thread id, with its context switches so far.
    std::map<pid_t, Thread> threads() const;

private:
    pid_t pid_;
};
