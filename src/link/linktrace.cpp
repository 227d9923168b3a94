/*
 * Words the counts of stray bytes for a trace, with "byte" for a count of 1 and "bytes" for
 * others.
 */
#include "linktrace.h"

QString LinkTrace::setAsideText(qsizetype count)
{
    // Nothing is told in words of its own, so the text never reads "0 more bytes".
    if (count == 0)
        return QStringLiteral("then nothing more came");
    return QStringLiteral("then %1 more %2 came, set aside")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

QString LinkTrace::thrownAwayText(qsizetype count)
{
    return QStringLiteral("%1 %2 that answered no command, thrown away")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

const QString LinkTrace::kStillSendingText = QStringLiteral("the reader did not stop sending");
