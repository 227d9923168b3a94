#pragma once

#include "commandset.h"
#include "commport.h"

#include <QString>
#include <optional>

// What an operation is asked to do, as the operator set it up.
struct OperationRequest
{
    // What is chosen before the operator chooses: the window's first selection, the command
    // line's default.
    static constexpr CommPort kDefaultPort = CommPort::One;
    static constexpr CommandSet::Device kDefaultDevice = CommandSet::Device::Card8;

    // Nothing when no port is chosen: the port last opened is used.
    std::optional<CommPort> port;
    // Nothing when no memory is chosen: the memory command letter last used stays.
    std::optional<CommandSet::Device> device;
    // The start address of a write or a read, as typed.
    QString address;
    // The data of a write, as it stood when the write was asked for.
    QString data;
};
