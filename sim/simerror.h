#pragma once

#include <string>

// How every call of the emulator that can fail says why: it returns false (or a result that says
// it failed) and, when error is not null, puts the reason there, a sentence for the user with no
// program name and no newline. Nothing is put there when the call succeeds.
inline bool failWith(std::string *error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return false;
}
