#pragma once

#include "readercheck.h"

#include <QDateTime>
#include <QIODevice>

// A reader check as a JUnit XML report, the form test servers read: one test suite for the
// reader as a whole and one per memory, one test case per check with its reason, a failure or
// a skip, and its figures as properties; the reply-time table goes with the reader's suite.
class JUnitReport
{
public:
    static const QString kName;

    // Writes the whole report to device; false when it could not be written.
    static bool write(QIODevice &device, const ReaderCheck::Outcome &outcome,
                      const QDateTime &started);
};
