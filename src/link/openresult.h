#pragma once

#include <QString>

// Whether a port opened, and if not, why, in words for the operator.
struct OpenResult
{
    bool opened = false;
    QString reason;

    static OpenResult success() { return {true, QString()}; }
    static OpenResult failure(const QString &reason) { return {false, reason}; }
};
