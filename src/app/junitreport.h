#pragma once

#include "burnintally.h"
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

    // A check run round after round on a port opened once: the opening, and what the rounds
    // counted came to, each check's time the sum of its rounds'.
    struct BurnIn
    {
        ReaderCheck::Checked reader;
        CheckResult opening;
        const BurnInTally *tally = nullptr;
        // The time of each of tally's checks, in the same order.
        QList<Reply::Clock::duration> took;
    };

    // The report of a burn-in, to the same schema: one case per check, failing when it failed
    // in any round, its failure naming the rounds, and skipped only when it was left out of
    // every round; the round counts and the reply-time table by kind as the suites' properties.
    static bool writeBurnIn(QIODevice &device, const BurnIn &run, const QDateTime &started);

private:
    // The suites of the checks in the order their first came; each case's properties go to its
    // suite under its name, and the reader's suite leads with its own.
    static bool writeDocument(QIODevice &device, const QList<CheckResult> &checks,
                              const QList<QList<CheckResult::Property>> &caseProperties,
                              const QList<CheckResult::Property> &readerSuiteProperties,
                              const QDateTime &started);
};
