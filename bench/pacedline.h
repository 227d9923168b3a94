#pragma once

#include "commport.h"
#include "readerlink.h"
#include "readersim.h"

#include <QString>
#include <chrono>
#include <string>

// The line the efficiency figures are measured on: the emulator paced like the reader's own
// 9600-baud line, where a byte takes its start bit, eight data bits and a stop bit.
struct PacedLine
{
    static constexpr int kBaud = 9600;
    static constexpr int kBitsPerByte = 10;
    // 9600 baud carries 960 bytes a second.
    static constexpr double kByteMs =
        std::chrono::duration<double, std::milli>(std::chrono::seconds(kBitsPerByte)).count() /
        kBaud;

    // An emulator that sends each byte as slowly as such a line.
    static ReaderSim::Options options()
    {
        ReaderSim::Options paced;
        paced.baud = kBaud;
        return paced;
    }

    // Starts the emulator and puts its line behind the port; false, with the reason, when it
    // does not start.
    static bool start(ReaderSim &sim, ReaderLink &link, CommPort port, std::string &error)
    {
        if (!sim.start(&error))
            return false;
        link.setDevice(port, QString::fromStdString(sim.devicePath()));
        return true;
    }
};
