#pragma once

#include <cstddef>

// The memories an emulated reader holds: an 8-bit card, a 16-bit card and its own EPROM.
enum class SimMemory { Card8, Card16, IntEprom };

// How many there are: one more for each memory added above.
inline constexpr std::size_t kSimMemoryCount = 3;
