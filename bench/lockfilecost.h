#pragma once

#include <optional>

// What the lock file QSerialPort makes on every open and removes on every close costs: one like
// it made, written, synced to disk and removed, timed on its own. On a machine whose lock
// directory lies on a disk it is most of what opening and closing a port costs the program, and
// it varies with what else writes to that disk, so the bench times it beside the program's runs.
class LockFileCost
{
public:
    // Its wall time in milliseconds; nothing when there is no lock directory to write to.
    static std::optional<double> measureMs();
};
