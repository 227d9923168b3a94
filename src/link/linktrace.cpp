/*
 * Turns a byte count into a phrase: 0 gets its own wording, 1 the singular.
 */
#include "linktrace.h"

QString LinkTrace::setAsideText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("then nothing more came");
    return QStringLiteral("then %1 more %2 came, set aside")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}
