#pragma once

#include "commandset.h"
#include "readersim.h"

#include <QString>
#include <QtGlobal>

// The reader's memories as the operator picks them and as the line carries them: the window's
// option, the name on the command line and the command letters, written out here as the reader's
// command set has them (not taken from the program, so that a changed letter shows up as a
// failure), with the program's and the emulator's names for each.
namespace WireLetters {

struct Memory
{
    CommandSet::Device device;
    ReaderSim::Memory simMemory;
    const char *option;
    const char *name;
    char write;
    char read;
    char dump;
};

inline constexpr Memory kMemories[] = {
    {CommandSet::Device::Card8, ReaderSim::Memory::Card8, "Option7", "8bit", 'y', 'x', '-'},
    {CommandSet::Device::Card16, ReaderSim::Memory::Card16, "Option6", "16bit", 'w', 'r', '='},
    {CommandSet::Device::IntEprom, ReaderSim::Memory::IntEprom, "Option8", "eeprom", 'W', 'R', '+'},
};

inline const Memory &of(CommandSet::Device device)
{
    for (const Memory &memory : kMemories) {
        if (memory.device == device)
            return memory;
    }
    qFatal("a memory the table does not have");
}

inline const Memory &of(ReaderSim::Memory simMemory)
{
    for (const Memory &memory : kMemories) {
        if (memory.simMemory == simMemory)
            return memory;
    }
    qFatal("a memory the table does not have");
}

inline const Memory &ofOption(const QString &option)
{
    for (const Memory &memory : kMemories) {
        if (option == QLatin1String(memory.option))
            return memory;
    }
    qFatal("a memory the table does not have");
}

} // namespace WireLetters
