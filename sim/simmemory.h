#pragma once

// The memories an emulated reader holds: an 8-bit card, a 16-bit card and its own EPROM.
enum class SimMemory { Card8, Card16, IntEprom };
