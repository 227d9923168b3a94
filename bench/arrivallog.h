#pragma once

#include "moment.h"

#include <mutex>
#include <vector>

class ReaderSim;

// When each command reached the emulator, noted on the emulator's thread, so that the bench can
// tell where the time of a run went between the commands without touching the program.
class ArrivalLog
{
public:
    using Arrivals = std::vector<Moment::Clock::time_point>;

    // Notes every command the emulator frames while it lives; however the measuring ends, the
    // emulator stops noting arrivals with it.
    class Listening
    {
    public:
        Listening(ArrivalLog &log, ReaderSim &sim);
        ~Listening();
        Listening(const Listening &) = delete;
        Listening &operator=(const Listening &) = delete;

    private:
        ReaderSim &sim_;
    };

    void clear();
    // The arrivals noted since the last take or clear, in order.
    Arrivals take();

private:
    void note(Moment::Clock::time_point when);

    std::mutex mutex_;
    Arrivals arrivals_;
};
