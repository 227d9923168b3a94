#pragma once

#include <chrono>

// CPU time (user and system) this process has used so far.
std::chrono::microseconds processCpuTime();
