#pragma once

#include <chrono>
#include <string>
#include <vector>

// What the emulated reader does with one command. No steps: it stays silent. closeLine: after
// the steps, the line goes away as if the reader were unplugged.
struct SimReply
{
    using Milliseconds = std::chrono::milliseconds;

    // A piece of an answer: these bytes, sent after this delay (counted from the previous piece,
    // or from the command for the first).
    struct Step
    {
        Milliseconds delay{0};
        std::string bytes;
    };

    std::vector<Step> steps;
    bool closeLine = false;

    static SimReply bytes(std::string bytes, Milliseconds delay = Milliseconds(0));
    static SimReply silence();
    SimReply &then(std::string bytes, Milliseconds delay = Milliseconds(0));
    // After the steps so far and this delay, the line goes away.
    SimReply &thenHangUp(Milliseconds delay = Milliseconds(0));
};
