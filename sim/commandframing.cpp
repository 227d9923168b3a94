#include "commandframing.h"

#include <algorithm>
#include <cstring>

namespace {

using Cut = CommandFraming::Cut;
using Verdict = Cut::Verdict;
using Command = CommandFraming::Command;

constexpr char kCr = '\r';
constexpr char kIdentify = 'V';
constexpr char kLeadingZero = '0';

constexpr std::size_t kLetterLength = 1;
constexpr std::size_t kCrLength = 1;
constexpr std::size_t kDataLength = 1;
constexpr std::size_t kAddressDigits = 4;
constexpr std::size_t kLongAddressDigits = 5;
// The identification and a dump: a letter and its CR.
constexpr std::size_t kLetterCommand = kLetterLength + kCrLength;
// Where a write's four address digits end: at the CR of a write without data, the data byte of
// a short write, or the fifth digit of a long one.
constexpr std::size_t kAfterDigits = kLetterLength + kAddressDigits;
constexpr std::size_t kBareWrite = kAfterDigits + kCrLength;
constexpr std::size_t kShortWrite = kAfterDigits + kDataLength + kCrLength;
constexpr std::size_t kLongWrite = kLetterLength + kLongAddressDigits + kDataLength + kCrLength;

// Each memory's letters: the first byte of a write, a read and a dump.
struct Letters
{
    SimMemory memory;
    char write;
    char read;
    char dump;
};

constexpr Letters kLetters[] = {
    {SimMemory::Card8, 'y', 'x', '-'},
    {SimMemory::Card16, 'w', 'r', '='},
    {SimMemory::IntEprom, 'W', 'R', '+'},
};

enum class Action { None, Write, Read, Dump };

struct Letter
{
    Action action = Action::None;
    SimMemory memory = SimMemory::Card8;
};

Letter letterOf(char letter)
{
    for (const Letters &entry : kLetters) {
        if (letter == entry.write)
            return {Action::Write, entry.memory};
        if (letter == entry.read)
            return {Action::Read, entry.memory};
        if (letter == entry.dump)
            return {Action::Dump, entry.memory};
    }
    return {};
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text, std::size_t from, std::size_t count)
{
    if (text.size() < from + count)
        return false;
    const std::string_view digits = text.substr(from, count);
    return std::all_of(digits.begin(), digits.end(), isDigit);
}

Cut whole(std::size_t length)
{
    return {Verdict::Whole, length};
}

Cut verdict(Verdict verdict)
{
    return {verdict, 0};
}

// The identification and a dump: the letter and its CR, else whatever runs to the next CR.
Cut cutLetterCommand(std::string_view front)
{
    if (front.size() < kLetterCommand)
        return verdict(Verdict::More);
    return front[kLetterLength] == kCr ? whole(kLetterCommand) : verdict(Verdict::RunsToCr);
}

// A write: the letter, four or five digits, one data byte (any byte at all) and CR; a write
// whose data ran out has no data byte at all. Four digits and a digit may be a short write of
// that digit or the start of a long one, four digits and a CR a write without data or one of a
// CR: the byte after tells, and when none comes, the shorter it is.
Cut cutWrite(std::string_view front, bool settled)
{
    if (!allDigits(front, kLetterLength, kAddressDigits))
        return verdict(Verdict::RunsToCr);
    if (front.size() < kBareWrite)
        return verdict(Verdict::More);
    const char afterDigits = front[kAfterDigits];
    // The program writes no leading zero in front of a five-digit address.
    const bool mayBeLong = isDigit(afterDigits) && front[kLetterLength] != kLeadingZero;
    if (front.size() == kBareWrite) {
        if (afterDigits != kCr)
            return verdict(Verdict::More);
        return settled ? whole(kBareWrite) : verdict(Verdict::Settle);
    }
    // The byte past a bare write: a short write's CR, or a long write's data byte.
    const char pastBare = front[kBareWrite];
    if (!mayBeLong)
        return pastBare == kCr ? whole(kShortWrite) : verdict(Verdict::RunsToCr);
    if (pastBare != kCr) {
        if (front.size() == kShortWrite)
            return verdict(Verdict::More);
        return front[kShortWrite] == kCr ? whole(kLongWrite) : verdict(Verdict::RunsToCr);
    }
    // A short write of a digit, or a long write of a CR with its own CR still to come.
    if (front.size() > kShortWrite)
        return whole(front[kShortWrite] == kCr ? kLongWrite : kShortWrite);
    return settled ? whole(kShortWrite) : verdict(Verdict::Settle);
}

// A read's or a write's address: the digits from after the letter to before the data byte (a
// write) or the CR.
std::optional<std::size_t> addressOf(const std::string &command, std::size_t around)
{
    if (command.size() < around || command.back() != kCr)
        return std::nullopt;
    const std::size_t digits = command.size() - around;
    if ((digits != kAddressDigits && digits != kLongAddressDigits) ||
        !allDigits(command, kLetterLength, digits))
        return std::nullopt;
    return std::stoul(command.substr(kLetterLength, digits));
}

Command parseWrite(const std::string &command, SimMemory memory)
{
    if (command.size() == kBareWrite && command.back() == kCr)
        return {Command::Kind::WriteWithoutData, memory};
    const std::optional<std::size_t> address =
        addressOf(command, kLetterLength + kDataLength + kCrLength);
    if (!address)
        return {};
    const char data = command[command.size() - kCrLength - kDataLength];
    return {Command::Kind::Write, memory, *address, static_cast<std::uint8_t>(data)};
}

Command parseRead(const std::string &command, SimMemory memory)
{
    const std::optional<std::size_t> address = addressOf(command, kLetterLength + kCrLength);
    if (!address)
        return {};
    return {Command::Kind::Read, memory, *address};
}

} // namespace

CommandFraming::Cut CommandFraming::cut(std::string_view front, bool settled)
{
    const char first = front.front();
    if (first == kIdentify)
        return cutLetterCommand(front);
    switch (letterOf(first).action) {
    case Action::Write:
        return cutWrite(front, settled);
    case Action::Dump:
        return cutLetterCommand(front);
    case Action::Read: // its digits and CR: it ends at the CR like anything else
    case Action::None:
        break;
    }
    return verdict(Verdict::RunsToCr);
}

CommandFraming::Command CommandFraming::parse(const std::string &command)
{
    if (command == std::string{kIdentify, kCr})
        return {Command::Kind::Identify};
    const Letter letter = letterOf(command.empty() ? '\0' : command.front());
    switch (letter.action) {
    case Action::Dump:
        // Whatever follows the letter, it is a dump.
        return {Command::Kind::Dump, letter.memory};
    case Action::Write:
        return parseWrite(command, letter.memory);
    case Action::Read:
        return parseRead(command, letter.memory);
    case Action::None:
        break;
    }
    return {};
}

void CommandFraming::receive(const char *data, std::size_t size, Clock::time_point now,
                             const Take &take, const Room &room)
{
    if (dropping_) {
        const void *cr = std::memchr(data, kCr, size);
        if (!cr)
            return;
        const std::size_t skipped = static_cast<std::size_t>(static_cast<const char *>(cr) - data);
        data += skipped;
        size -= skipped;
        dropping_ = false;
    }
    pending_.append(data, size);
    frame(now, false, take, room);
}

void CommandFraming::settle(Clock::time_point now, const Take &take, const Room &room)
{
    frame(now, true, take, room);
}

void CommandFraming::resume(Clock::time_point now, const Take &take, const Room &room)
{
    if (holding_)
        frame(now, false, take, room);
}

void CommandFraming::frame(Clock::time_point now, bool settled, const Take &take, const Room &room)
{
    settleDeadline_.reset();
    holding_ = false;
    // Commands are taken from the front by position and the taken bytes erased once, so that
    // framing stays linear in what comes in.
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t length = commandLength(at, now, settled);
        if (length == 0)
            break;
        if (room && !room()) {
            holding_ = true;
            break;
        }
        // However far it ran on, a command is cut the same way, in whatever pieces it came.
        const std::string command = length <= kLongestCommand + kCrLength
                                        ? pending_.substr(at, length)
                                        : pending_.substr(at, kLongestCommand) + kCr;
        at += length;
        scanned_ = 0;
        take(command);
    }
    pending_.erase(0, at);
}

// The length of the command at the front, or 0 when it is not whole yet.
std::size_t CommandFraming::commandLength(std::size_t at, Clock::time_point now, bool settled)
{
    const Cut front = cut(std::string_view(pending_).substr(at), settled);
    switch (front.verdict) {
    case Verdict::Whole:
        return front.length;
    case Verdict::More:
        return 0;
    case Verdict::Settle:
        settleDeadline_ = now + kSettle;
        return 0;
    case Verdict::RunsToCr:
        break;
    }
    return lengthToCr(at);
}

std::size_t CommandFraming::lengthToCr(std::size_t at)
{
    // What was searched already is not searched again.
    const std::size_t left = pending_.size() - at;
    const std::size_t cr = pending_.find(kCr, at + scanned_);
    if (cr != std::string::npos)
        return cr - at + kCrLength;
    scanned_ = left;
    if (left > kLongestCommand) {
        pending_.resize(at + kLongestCommand);
        scanned_ = kLongestCommand;
        dropping_ = true;
    }
    return 0;
}
