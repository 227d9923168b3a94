#include "processcpu.h"

#include <sys/resource.h>

std::chrono::microseconds processCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toMicro = [](const timeval &tv) {
        return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    };
    return toMicro(usage.ru_utime) + toMicro(usage.ru_stime);
}
