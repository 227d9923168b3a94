#pragma once

#include <QtGlobal>
#include <cstdio>

// The line a timing program prints for one figure, "NAME VALUE" in milliseconds, as
// TimerProgram::readFigures reads it; flushed at once, since the bench reads it as it comes.
inline void printTimerFigure(const char *name, qint64 nanoseconds)
{
    constexpr double kNsPerMs = 1e6;
    std::printf("%s %.4f\n", name, static_cast<double>(nanoseconds) / kNsPerMs);
    std::fflush(stdout);
}
