#pragma once

#include "readercheck.h"

#include <QDateTime>
#include <QIODevice>

// A reader check as a JUnit XML report, the form test servers read, kept to the strict schema
// their importers check it against (the xUnit plugin's junit-10.xsd): one test suite for the
// reader as a whole and one per memory, each with its time stamp and host, and one test case per
// check with its failure or skip. Properties belong to suites only: the reader's suite names the
// reader (its identification, the device and the program) and holds the reply-time table, and
// each suite holds its cases' figures, named by case. The reply-time figures are made here, from
// the times each check and the whole check recorded.
class JUnitReport
{
public:
    static const QString kName;

    // The name a case's figure has among its suite's properties: "dump: bytes".
    static QString casePropertyName(const QString &check, const QString &property);

    // Writes the whole report to device; false when it could not be written.
    static bool write(QIODevice &device, const ReaderCheck::Outcome &outcome,
                      const QDateTime &started);
};
