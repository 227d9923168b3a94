#pragma once

#include "operationobserver.h"
#include "operationrequest.h"

// One operation to run without a window, as the command line gave it.
struct ScriptRequest
{
    using Operation = OperationObserver::Operation;

    Operation operation = Operation::Identify;
    // One port and one memory, as the window always has them selected.
    OperationRequest asked = {OperationRequest::kDefaultPort, OperationRequest::kDefaultDevice,
                              QString(), QString()};
    // Bytes on stdout as hex digits, or as they came, instead of as text.
    bool hex = false;
    bool raw = false;
};
