#pragma once

#include "bytedifference.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// How a whole-image transfer ended: every byte done (and, for a check, all alike), a difference
// between the image and the memory, a failure of the reader or the line, or a stop asked for
// between two bytes.
struct ImageResult
{
    enum class Outcome { Done, Differs, Failed, Stopped };

    // The first address where the memory is not as the image has it, and how many are not.
    using Difference = ByteDifference;

    Outcome outcome = Outcome::Done;
    // Steps done before the end, and all there were to do: a load that checks its work counts
    // each byte twice, once written and once read back.
    int done = 0;
    int total = 0;
    // Bytes in the range.
    int length = 0;
    // The bytes read from the memory, in address order; all of them only when a save is Done.
    QByteArray image;
    // Set when Differs.
    Difference difference;
    // Set when Failed: the message, why (when there is more to say) and the address at which it
    // happened (-1 when no byte had been asked for yet, as when the port would not open, and
    // when the failure names its place itself).
    QString failure;
    QString detail;
    int failedAddress = -1;

    bool succeeded() const { return outcome == Outcome::Done; }
};
