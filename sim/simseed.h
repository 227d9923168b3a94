#pragma once

#include <cstdint>

// Where the emulator's draws get their seeds.

// A seed that differs from run to run, from std::random_device.
std::uint64_t freshSeed();

// A seed of its own for each stream of draws made from one given seed, so that two streams
// seeded alike do not draw the same numbers.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream);
