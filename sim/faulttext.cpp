/*
 * Builds the emulator's log line for one command and its closing fault totals as plain strings,
 * without a line end, which the caller adds.
 */
#include "faulttext.h"

#include "readablebytes.h"

std::string loggedCommand(const std::string &command, ReaderSim::Fault fault,
                          ReaderSim::Milliseconds slow)
{
    std::string line = readableBytes(command);
    switch (fault) {
    case ReaderSim::Fault::None:
        break;
    case ReaderSim::Fault::Dropped:
        line += "  not answered (--fail-rate)";
        break;
    case ReaderSim::Fault::Overheated:
        line += "  not answered (--fail-after)";
        break;
    case ReaderSim::Fault::Late:
        // The delay printed is the one handed in, not a measured one; the other cases leave slow
        // unused.
        line += "  answered " + std::to_string(slow.count()) + " ms late (--slow-rate)";
        break;
    }
    return line;
}

std::string faultSummary(const ReaderSim::FaultCounts &counts)
{
    return "faults: " + std::to_string(counts.commands) + " commands, " +
           std::to_string(counts.dropped) + " not answered, " + std::to_string(counts.late) +
           " answered late";
}
