#include "junitreport.h"

#include <QStringList>
#include <QXmlStreamWriter>
#include <chrono>

namespace {

constexpr int kSecondsDecimals = 3;

QString seconds(Reply::Clock::duration time)
{
    return QString::number(std::chrono::duration<double>(time).count(), 'f', kSecondsDecimals);
}

struct Counts
{
    int tests = 0;
    int failures = 0;
    int skipped = 0;
    Reply::Clock::duration time{};

    void add(const CheckResult &check)
    {
        ++tests;
        failures += check.verdict == CheckResult::Verdict::Fail ? 1 : 0;
        skipped += check.verdict == CheckResult::Verdict::Skip ? 1 : 0;
        time += check.took;
    }
};

void writeCounts(QXmlStreamWriter &xml, const Counts &counts)
{
    xml.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    // Every failure of a reader is the reader's, none the check's own: JUnit's errors.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
    xml.writeAttribute(QStringLiteral("time"), seconds(counts.time));
}

void writeProperties(QXmlStreamWriter &xml, const QList<CheckResult::Property> &properties)
{
    if (properties.isEmpty())
        return;
    xml.writeStartElement(QStringLiteral("properties"));
    for (const CheckResult::Property &property : properties) {
        xml.writeEmptyElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), property.name);
        xml.writeAttribute(QStringLiteral("value"), property.value);
    }
    xml.writeEndElement();
}

void writeCase(QXmlStreamWriter &xml, const CheckResult &check)
{
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("name"), check.name);
    xml.writeAttribute(QStringLiteral("classname"),
                       JUnitReport::kName + QLatin1Char('.') + check.suite);
    xml.writeAttribute(QStringLiteral("time"), seconds(check.took));
    writeProperties(xml, check.properties);
    switch (check.verdict) {
    case CheckResult::Verdict::Pass:
        break;
    case CheckResult::Verdict::Fail:
        xml.writeStartElement(QStringLiteral("failure"));
        xml.writeAttribute(QStringLiteral("message"), check.reason);
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("FAIL"));
        xml.writeCharacters(check.reason);
        xml.writeEndElement();
        break;
    case CheckResult::Verdict::Skip:
        xml.writeEmptyElement(QStringLiteral("skipped"));
        xml.writeAttribute(QStringLiteral("message"), check.reason);
        break;
    }
    xml.writeEndElement();
}

} // namespace

const QString JUnitReport::kName = QStringLiteral("zem-cardtest");

bool JUnitReport::write(QIODevice &device, const ReaderCheck::Outcome &outcome,
                        const QDateTime &started)
{
    // The suites in the order their first check came.
    QStringList suites;
    Counts all;
    for (const CheckResult &check : outcome.checks) {
        if (!suites.contains(check.suite))
            suites.append(check.suite);
        all.add(check);
    }

    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), kName + QStringLiteral(" --check-reader"));
    writeCounts(xml, all);
    xml.writeAttribute(QStringLiteral("timestamp"), started.toString(Qt::ISODate));

    for (const QString &suite : suites) {
        Counts counts;
        for (const CheckResult &check : outcome.checks) {
            if (check.suite == suite)
                counts.add(check);
        }
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), suite);
        writeCounts(xml, counts);
        xml.writeAttribute(QStringLiteral("timestamp"), started.toString(Qt::ISODate));
        if (suite == ReaderCheck::kReaderSuite)
            writeProperties(xml, ReaderCheck::timeProperties(outcome.times));
        for (const CheckResult &check : outcome.checks) {
            if (check.suite == suite)
                writeCase(xml, check);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError();
}
