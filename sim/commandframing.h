#pragma once

#include "simmemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How the bytes from the program fall into commands, and what each command says. The rules of
// one command are pure functions of its bytes (cut() and parse()); an object keeps what came in
// since the last whole command and frames the rest as it arrives.
//
// The commands: the identification V and CR; a write, its memory's letter, four or five address
// digits, one data byte (any byte, a digit or a CR too) and CR; a read, its letter, the digits
// and CR; a dump, its letter and CR. Anything else runs to the next CR.
class CommandFraming
{
public:
    using Clock = std::chrono::steady_clock;

    // No command is anywhere near this long: a run of bytes without a CR beyond it is junk,
    // framed as its first kLongestCommand bytes and its CR, the rest dropped as it comes in.
    static constexpr std::size_t kLongestCommand = 1024;
    // A write of a digit to an address of four digits looks like the start of one with five
    // digits; the next byte tells them apart, and this is how long to wait for it.
    static constexpr std::chrono::milliseconds kSettle{5};

    // What the bytes at the front of the input make.
    struct Cut
    {
        enum class Verdict {
            Whole,    // a command of length bytes
            More,     // the start of one: wait for more bytes
            Settle,   // a whole command unless more comes within kSettle
            RunsToCr, // whatever it is, it ends at the next CR
        };
        Verdict verdict = Verdict::RunsToCr;
        std::size_t length = 0;
    };

    // The front of the input, at least one byte, cut by the rule of the command it starts;
    // settled: the time to wait for more has passed.
    static Cut cut(std::string_view front, bool settled);

    struct Command
    {
        enum class Kind { Identify, Dump, WriteWithoutData, Write, Read, Unknown };
        Kind kind = Kind::Unknown;
        SimMemory memory = SimMemory::Card8;
        std::size_t address = 0;
        std::uint8_t data = 0;
    };

    // A framed command; Unknown for anything the reader does not answer.
    static Command parse(const std::string &command);

    using Take = std::function<void(const std::string &command)>;
    // Asked before each command is handed to take; false holds that command, and every one
    // after it, until resume(). None: there is always room.
    using Room = std::function<bool()>;

    // Bytes as they come in, at now; take is called with each command they complete.
    void receive(const char *data, std::size_t size, Clock::time_point now, const Take &take,
                 const Room &room = nullptr);
    // When a command may be whole or not, depending on what comes next.
    std::optional<Clock::time_point> deadline() const { return settleDeadline_; }
    // The deadline has passed: what waited for more is whole as it is.
    void settle(Clock::time_point now, const Take &take, const Room &room = nullptr);
    // There may be room again: the commands held for want of it are framed at now.
    void resume(Clock::time_point now, const Take &take, const Room &room = nullptr);

private:
    void frame(Clock::time_point now, bool settled, const Take &take, const Room &room);
    std::size_t commandLength(std::size_t at, Clock::time_point now, bool settled);
    std::size_t lengthToCr(std::size_t at);

    std::string pending_;
    // How far into pending_ the current command is known to hold no CR.
    std::size_t scanned_ = 0;
    // The current command ran past kLongestCommand: its bytes are dropped up to its CR.
    bool dropping_ = false;
    // Whole commands wait in pending_ for want of room.
    bool holding_ = false;
    std::optional<Clock::time_point> settleDeadline_;
};
