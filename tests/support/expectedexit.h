#pragma once

// The exit statuses of the program and of the emulator, written out as they document them (not
// taken from them), for every test that runs one.
namespace ExpectedExit {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
// Bad usage, and an address or data an operation refuses before it opens the port.
inline constexpr int kUsageError = 2;
// A program that ends for a signal it handles exits with this and the signal's number.
inline constexpr int kSignalBase = 128;

constexpr int stoppedBy(int signalNumber)
{
    return kSignalBase + signalNumber;
}

} // namespace ExpectedExit
