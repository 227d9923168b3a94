/*
 * Reads the kernel's clocks into a Moment and turns the differences between two of them into
 * milliseconds. The three readings are taken one after another, the wall clock first.
 */
#include "moment.h"

#include <pthread.h>

namespace {

std::chrono::nanoseconds read(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double toMs(std::chrono::nanoseconds cpu)
{
    return std::chrono::duration<double, std::milli>(cpu).count();
}

} // namespace

Moment Moment::now()
{
    return now(CLOCK_THREAD_CPUTIME_ID);
}

Moment Moment::now(clockid_t threadClock)
{
    Moment moment;
    moment.wall = Clock::now();
    moment.threadCpu = read(threadClock);
    moment.processCpu = read(CLOCK_PROCESS_CPUTIME_ID);
    return moment;
}

clockid_t Moment::currentThreadClock()
{
    // This preset id means whichever thread reads it; only the id that pthread_getcpuclockid()
    // stores lets another thread read this one's time.
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

double Moment::wallMsSince(const Moment &earlier) const
{
    return std::chrono::duration<double, std::milli>(wall - earlier.wall).count();
}

double Moment::threadCpuMsSince(const Moment &earlier) const
{
    return toMs(threadCpu - earlier.threadCpu);
}

double Moment::processCpuMsSince(const Moment &earlier) const
{
    return toMs(processCpu - earlier.processCpu);
}
