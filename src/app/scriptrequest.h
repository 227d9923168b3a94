#pragma once

#include "commandset.h"
#include "commport.h"
#include "operationobserver.h"

#include <QString>

// One operation to run without a window, as the command line gave it.
struct ScriptRequest
{
    using Operation = OperationObserver::Operation;

    static constexpr CommPort kDefaultPort = CommPort::One;
    static constexpr CommandSet::Device kDefaultDevice = CommandSet::Device::Card8;

    Operation operation = Operation::Identify;
    CommPort port = kDefaultPort;
    CommandSet::Device device = kDefaultDevice;
    QString address;
    QString data;
    // Bytes on stdout as hex digits, or as they came, instead of as text.
    bool hex = false;
    bool raw = false;
};
