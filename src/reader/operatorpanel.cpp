/*
 * Maps port numbers 1 and 2 to the state of their option buttons, any other number to false, and
 * ignores operationRunning by default.
 */
#include "operatorpanel.h"

namespace {
constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
} // namespace

void OperatorPanel::operationRunning(bool) {}

Flag OperatorPanel::portOption(int commPort) const
{
    switch (commPort) {
    case kPort1:
        return choice(Choice::Option1);
    case kPort2:
        return choice(Choice::Option2);
    default:
        return kFalse;
    }
}
