#pragma once

#include <string>

// What the figures were measured on and how busy it was: date, processor, cores, kernel, Qt,
// the load average and the time the hypervisor took from this machine's processors.
class Machine
{
public:
    static std::string describe();
    // "1.23 0.98 0.75": runnable tasks averaged over 1, 5 and 15 minutes.
    static std::string loadAverage();
    // All processors' steal time so far, in milliseconds (0 on a machine of its own).
    static double stolenMs();
};
