#pragma once

#include "descriptordevice.h"

// The program's standard output and error, made safe before anything else runs: a stream that
// was closed when the program started is held open on /dev/null, so that no file or port the
// program opens later takes its number and gets the output meant for it; writing to it then
// fails, as writing to a full disk or to a pipe whose reader has gone does. Such a pipe fails
// the write instead of ending the program.
class StandardStreams
{
public:
    // Must come first in main, before anything can open a descriptor.
    StandardStreams();
    StandardStreams(const StandardStreams &) = delete;
    StandardStreams &operator=(const StandardStreams &) = delete;

    DescriptorDevice &out() { return out_; }
    DescriptorDevice &err() { return err_; }

private:
    struct Closed
    {
        bool out = false;
        bool err = false;
    };

    // Holds every closed standard stream (input too) on /dev/null and says which were closed.
    static Closed holdClosedStreams();

    const Closed closed_;
    DescriptorDevice out_;
    DescriptorDevice err_;
};
