#pragma once

#include <QByteArray>
#include <QStringList>

// The rules of the strict JUnit schema that CI servers' importers validate reports against (the
// xUnit plugin's junit-10.xsd), written out here, so that a report is checked without the
// network: which elements there are, which attributes each may and must have, which elements
// each may hold, where text may stand, and the form of a time.
class JUnitSchema
{
public:
    // Every way the report breaks the rules, one line each; empty when it keeps them.
    static QStringList violations(const QByteArray &report);
};
