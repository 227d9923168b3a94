#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The least any program could do on the line: plain POSIX calls on the emulator's device, no
// Qt, no event loop. It shows what the emulator, the pseudo-terminal and the machine cost on
// their own, so the program's figures can be read against it.
class RawClient
{
public:
    explicit RawClient(const std::string &device);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // One command and its reply, framed as the program's wait for it is: up to replyLength
    // bytes, ended sooner by a carriage return only where the program's wait is ended by one.
    struct Exchange
    {
        std::string command;
        std::size_t replyLength;
        bool endsAtCarriageReturn = true;
        // The program takes what still comes after this reply until the line is quiet (a dump,
        // an identification that filled its limit): the client waits for the same quiet.
        bool thenQuiet = false;
    };

    // Sends the command and takes its reply as the exchange frames it. False when the reply did
    // not come within limit.
    bool reply(const Exchange &planned, std::chrono::milliseconds limit);
    // Where the exchange asks for it, waits for the line to go quiet for quiet after its reply;
    // true at once where it does not. False when the line failed.
    bool quietAfter(const Exchange &planned, std::chrono::milliseconds quiet);
    // Both, in turn.
    bool make(const Exchange &planned, std::chrono::milliseconds limit,
              std::chrono::milliseconds quiet);
    // How many times a run of these exchanges waits for quiet.
    static std::size_t quietWaits(const std::vector<Exchange> &exchanges);

    // Sends the command, then reads until a carriage return or until replyLength bytes have
    // come, whichever is first. False when the reply did not come within the time limit.
    bool exchange(const std::string &command, std::size_t replyLength,
                  std::chrono::milliseconds limit);
    // Sends the command, then reads exactly replyLength bytes, whatever they are: a carriage
    // return ends nothing. The bytes go to reply when it is given.
    bool exchangeExactly(const std::string &command, std::size_t replyLength,
                         std::chrono::milliseconds limit, std::string *reply = nullptr);

    // Reads and drops whatever comes until nothing has come for quiet, as a client does that
    // cannot tell where a reply ends. False when the line failed.
    bool waitForQuiet(std::chrono::milliseconds quiet);

private:
    enum class Framing { EndsAtCarriageReturn, CountOnly };

    bool collect(const std::string &command, std::size_t replyLength,
                 std::chrono::milliseconds limit, Framing framing, std::string *reply);

    int fd_ = -1;
};
