#pragma once

#include <QtGlobal>
#include <chrono>

// CPU time (user and system) this process has used so far.
std::chrono::microseconds processCpuTime();

// Resident memory of this process now.
qint64 residentBytes();
