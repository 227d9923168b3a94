#pragma once

class ReaderSim;

// How many descriptors of this process have the emulator's line open, the emulator's own
// aside: whether the program under test still holds the port.
int openCountInProcess(const ReaderSim &sim);
