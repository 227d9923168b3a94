#pragma once

#include "commandset.h"

#include <QString>

// One operation to run without a window, as the command line gave it.
struct ScriptRequest
{
    enum class Operation { Identify, Write, Read, Dump };

    static constexpr int kDefaultPort = 1;

    Operation operation = Operation::Identify;
    int commPort = kDefaultPort;
    CommandSet::Device device = CommandSet::Device::Card8;
    QString address;
    QString data;
    // Bytes on stdout as hex digits instead of as they are.
    bool hex = false;
};
