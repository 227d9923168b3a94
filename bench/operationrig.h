#pragma once

#include "benchobserver.h"
#include "commandset.h"
#include "commport.h"
#include "moment.h"
#include "operationrequest.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "readersim.h"

#include <QString>
#include <cstddef>
#include <ctime>
#include <string>

// The real operations through the real link, in this process, against the emulator on a
// pseudo-terminal, once pacing its bytes as a 9600-baud line and once answering at once; a
// bench-local observer stands in for the window.
struct OperationRig
{
    using Operation = ReaderOperations::Operation;

    // What the operator set up: port 1, the 8-bit card, address 0, and the write's data.
    static constexpr CommPort kPort = CommPort::One;
    static constexpr CommandSet::Device kDevice = CommandSet::Device::Card8;
    static const QString &writeData();

    // One operation as the window runs it.
    struct Run
    {
        Moment before;
        Moment after;
        std::size_t programBytes = 0; // what the program sent
        std::size_t readerBytes = 0;  // what the emulator sent
    };

    OperationRig();

    // Starts both emulators; false, with the reason, when that fails.
    bool start(std::string &error);
    // The operation on the line of sim, with the write's data as the observer holds it.
    Run run(ReaderSim &sim, Operation operation);
    // What the window's event loop would handle between two clicks.
    static void settle();

    clockid_t programThread;
    BenchObserver observer;
    ReaderLink link;
    ReaderOperations operations;
    ReaderSim paced;
    ReaderSim instant;
};
