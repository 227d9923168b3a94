#pragma once

#include "reply.h"
#include "replytimes.h"

#include <QList>
#include <QString>

// The outcome of one check of a reader check: the identification, or one memory's dump, read,
// scratch write or restore.
struct CheckResult
{
    enum class Verdict { Pass, Fail, Skip };

    // A measured figure or a fact the check found, for the report.
    struct Property
    {
        QString name;
        QString value;
    };

    // The reader as a whole, or the memory's name on the command line.
    QString suite;
    QString name;
    Verdict verdict = Verdict::Pass;
    // Why it passed, failed or was left out, in a few words a person reads at a glance.
    QString reason;
    QList<Property> properties;
    // The replies the check waited for, for the report's figures of them.
    ReplyTimes times;
    Reply::Clock::duration took{};
};
