#pragma once

#include <QString>

// The reader's two ports, as the operator knows them: "Comm Port 1" and "Comm Port 2".
enum class CommPort { One = 1, Two = 2 };

namespace CommPorts {

inline constexpr CommPort kAll[] = {CommPort::One, CommPort::Two};

// 1 or 2.
int number(CommPort port);
// "Comm Port 1" or "Comm Port 2".
QString name(CommPort port);
// The system's device for the port when none is chosen: the first two serial ports.
QString defaultDevice(CommPort port);

} // namespace CommPorts
