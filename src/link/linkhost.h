#pragma once

#include "flag.h"

#include <QString>

// What the reader link needs from the window it belongs to: the state of the two port options
// and a way to tell the operator that something failed.
class LinkHost
{
public:
    virtual ~LinkHost() = default;

    // State of the option button for "Comm Port 1" (commPort 1) or "Comm Port 2" (commPort 2).
    virtual Flag portOption(int commPort) const = 0;

    // A modal message with one fixed text and an OK button; detail, when given, says why.
    virtual void message(const QString &text, const QString &detail = QString()) = 0;
};
