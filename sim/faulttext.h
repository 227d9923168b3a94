#pragma once

#include "readersim.h"

#include <string>

// How the emulator program tells of the faults it was asked for, in its command log and at exit.

// A command as the --verbose log shows it, x0012<CR>, with what its fault did after it:
// "x0012<CR>  not answered (--fail-rate)", "V<CR>  answered 300 ms late (--slow-rate)".
std::string loggedCommand(const std::string &command, ReaderSim::Fault fault,
                          ReaderSim::Milliseconds slow);

// What the faults did in the whole run: "faults: 120 commands, 14 not answered, 9 answered late",
// counting the commands the reader knows (garbage is neither answered nor counted).
std::string faultSummary(const ReaderSim::FaultCounts &counts);
