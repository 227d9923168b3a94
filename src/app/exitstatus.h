#pragma once

#include "operationobserver.h"

// The program's exit statuses, the one place they are defined. A message's kind gives its
// status: a refusal of what was given is bad usage, anything else a failure.
class ExitStatus
{
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    // The command line, or what it gave an operation, was refused before the port opened.
    static constexpr int kUsageError = 2;

    static constexpr int of(OperationObserver::MessageKind kind)
    {
        return kind == OperationObserver::MessageKind::Refusal ? kUsageError : kFailure;
    }

    // A program ended by a signal exits, by the shell's convention, with 128 and its number.
    static constexpr int stoppedBy(int signalNumber) { return kSignalBase + signalNumber; }

private:
    static constexpr int kSignalBase = 128;
};
