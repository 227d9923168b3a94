#pragma once

#include <chrono>
#include <ctime>

// A point in a run: the wall clock and the CPU time (user and system) used so far by one thread
// and by the whole bench process. The CPU figures are the ones getrusage() adds up, read from
// the kernel's CPU-time clocks, which give them to the nanosecond.
struct Moment
{
    using Clock = std::chrono::steady_clock;

    Clock::time_point wall;
    std::chrono::nanoseconds threadCpu{0};
    std::chrono::nanoseconds processCpu{0};

    // Now, with the calling thread's CPU time.
    static Moment now();
    // Now, with the CPU time of the thread whose CPU-time clock this is (any thread may ask).
    static Moment now(clockid_t threadClock);
    // The calling thread's CPU-time clock, for asking from elsewhere.
    static clockid_t currentThreadClock();

    // Differences to an earlier moment, in milliseconds.
    double wallMsSince(const Moment &earlier) const;
    double threadCpuMsSince(const Moment &earlier) const;
    double processCpuMsSince(const Moment &earlier) const;
};
