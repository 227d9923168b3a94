#pragma once

#include <QString>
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

    // What the look before every open of the device costs, timed on its own: every lock path
    // (the lock folders and QSerialPort's own) looked at without waiting, and, for a
    // pseudo-terminal, every process's controlling terminal read from /proc. Its wall time in
    // milliseconds; nothing when the look finds the port refused, since its figure would then be
    // another path's.
    static std::optional<double> lookMs(const QString &device);
};
