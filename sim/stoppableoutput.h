#pragma once

#include <string_view>
#include <sys/types.h>

// What the emulator program writes on its standard output or standard error. Whoever reads it
// may stop reading (a pipe nobody empties, a terminal whose window hangs), and that must never
// keep a stop from ending the program: a write waits for the descriptor to take more only until
// a stop has come, and after one it writes only what the descriptor takes at once.
//
// A write that blocks in the kernel could not be ended, so it writes without blocking: on a
// description of its own of the same pipe or terminal (the one it was given is shared with
// whoever started the program, and stays as it is), with a non-blocking send on a socket, and
// as ever to a file, which takes what it is given at once. Where no description of its own can
// be had (a pipe of another user's), it writes only as much as poll says the descriptor takes.
//
// Not for use from two threads at the same time: whoever holds it keeps its writes apart.
class StoppableOutput
{
public:
    // stopped: a descriptor that is readable from the moment a stop comes, and stays so.
    StoppableOutput(int descriptor, int stopped);
    ~StoppableOutput();
    StoppableOutput(const StoppableOutput &) = delete;
    StoppableOutput &operator=(const StoppableOutput &) = delete;

    // True when the whole text went out; false when a stop came first, or the descriptor failed.
    bool write(std::string_view text);
    // The descriptor could not be written (its reader gone, a full disk): it stays failed, and
    // nothing more is written to it.
    bool failed() const { return failed_; }

private:
    enum class Way { AsIs, OwnDescription, Socket, AfterPoll };

    ssize_t writeSome(std::string_view text);
    // Waits until the descriptor takes more or a stop has come; false when it does not take more
    // now and a stop has come, or it failed.
    bool takesMore();
    bool stopCame() const;

    int given_;
    // The description of its own, or -1.
    int own_ = -1;
    int stopped_;
    Way way_ = Way::AfterPoll;
    bool failed_ = false;
};
