#include "junitreport.h"

#include "readerchecktexts.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <optional>
#include <utility>

namespace {

// A case's figures are properties of its suite, named by the case, since a test case has none
// of its own in the schema the importers check against: "dump: bytes".
const QString kCaseSeparator = QStringLiteral(": ");

QString seconds(Reply::Clock::duration time)
{
    return TimeText::reportedSeconds(time);
}

// The figures of every kind of reply that was recorded: count, minimum, median, 95th
// percentile and maximum in milliseconds, and the time-outs.
QList<CheckResult::Property> timeProperties(const ReplyTimes &times)
{
    QList<CheckResult::Property> properties;
    for (const ReplyTimes::Kind kind : ReplyTimes::kKinds) {
        if (!times.has(kind))
            continue;
        const QString name = ReplyTimes::name(kind);
        const ReplyTimes::Summary summary = times.summary(kind);
        properties.append({name + QStringLiteral(" count"), QString::number(summary.count)});
        const std::pair<const char *, std::optional<double>> figures[] = {
            {" min ms", summary.minimum},
            {" median ms", summary.median},
            {" p95 ms", summary.percentile95},
            {" max ms", summary.maximum}};
        for (const auto &[suffix, value] : figures) {
            if (value)
                properties.append(
                    {name + QLatin1String(suffix), TimeText::reportedMilliseconds(*value)});
        }
        properties.append({name + QStringLiteral(" time-outs"), QString::number(summary.timeOuts)});
    }
    return properties;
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

// The counts the whole report and each suite carry. Only a suite may say how many were skipped.
void writeCounts(QXmlStreamWriter &xml, const Counts &counts)
{
    xml.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    // Every failure of a reader is the reader's, none the check's own: JUnit's errors.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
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

// What names the reader checked: its identification, the device it was reached through and the
// program that checked it.
QList<CheckResult::Property> readerProperties(const ReaderCheck::Checked &reader)
{
    return {{QStringLiteral("identification"), reader.identification},
            {QStringLiteral("device"), reader.device},
            {QStringLiteral("device path"), reader.devicePath},
            {QStringLiteral("program"),
             JUnitReport::kName + QLatin1Char(' ') + QCoreApplication::applicationVersion()}};
}

} // namespace

const QString JUnitReport::kName = QStringLiteral("zem-cardtest");

QString JUnitReport::casePropertyName(const QString &check, const QString &property)
{
    return check + kCaseSeparator + property;
}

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
    const QString timestamp = started.toString(Qt::ISODate);
    const QString host = QSysInfo::machineHostName();

    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), kName + QStringLiteral(" --check-reader"));
    writeCounts(xml, all);

    for (const QString &suite : suites) {
        Counts counts;
        QList<CheckResult::Property> properties;
        if (suite == ReaderCheckTexts::kReaderSuite)
            properties = readerProperties(outcome.reader) + timeProperties(outcome.times);
        for (const CheckResult &check : outcome.checks) {
            if (check.suite != suite)
                continue;
            counts.add(check);
            for (const CheckResult::Property &property :
                 check.properties + timeProperties(check.times))
                properties.append({casePropertyName(check.name, property.name), property.value});
        }
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), suite);
        writeCounts(xml, counts);
        xml.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
        xml.writeAttribute(QStringLiteral("timestamp"), timestamp);
        xml.writeAttribute(QStringLiteral("hostname"), host);
        writeProperties(xml, properties);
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
