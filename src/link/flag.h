#pragma once

#include <QtGlobal>

// The link and the operations pass results as 16-bit flags: -1 is true, 0 is false, and every
// value other than -1 counts as a failure.
using Flag = qint16;

inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;

inline constexpr Flag toFlag(bool value)
{
    return value ? kTrue : kFalse;
}
