#pragma once

#include "checkresult.h"
#include "commandset.h"

// Told how a reader check goes while it runs, so that a person sees each check as it ends.
class CheckObserver
{
public:
    virtual ~CheckObserver() = default;

    virtual void checked(const CheckResult &result) = 0;
    // A stop came while the scratch area of the memory held the check's pattern: its original
    // bytes go back before the check ends.
    virtual void restoringBeforeStop(CommandSet::Device device) = 0;
};
