/*
 * Turns the results of a reader check, single or burn-in, into one JUnit XML document on a device.
 * Both public writers first reduce their input to the same shape: a list of checks, a list of
 * properties matched to it by index, and the properties of the reader's own suite. They then hand
 * these to writeDocument, which groups the checks by suite name, totals them and streams the XML.
 * The two lists must therefore keep the same order and length. Nothing is kept from one report to
 * the next.
 */
#include "junitreport.h"

#include "readerchecktexts.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// A case's figures are properties of its suite, named by the case, since a test case has none
// of its own in the schema the importers check against: "dump: bytes".
const QString kCaseSeparator = QStringLiteral(": ");
// A failure rate as a share, to enough digits for one failure in a hundred million.
constexpr int kRateDigits = 9;

QString seconds(Reply::Clock::duration time)
{
    return TimeText::reportedSeconds(time);
}

using Figure = std::pair<const char *, std::optional<double>>;

// One kind's count, its times in milliseconds that there are, and its time-outs.
void appendTimes(QList<CheckResult::Property> &properties, const QString &name, std::int64_t count,
                 std::initializer_list<Figure> figures, std::int64_t timeOuts)
{
    properties.append({name + QStringLiteral(" count"), QString::number(count)});
    // Each suffix is joined to the name as it is, so it brings its own leading space. A figure
    // without a value gets no property, so a missing time is never mistaken for one of 0 ms.
    for (const auto &[suffix, value] : figures) {
        if (value)
            properties.append(
                {name + QLatin1String(suffix), TimeText::reportedMilliseconds(*value)});
    }
    properties.append({name + QStringLiteral(" time-outs"), QString::number(timeOuts)});
}

// The figures of every kind of reply that was recorded: count, minimum, median, 95th
// percentile and maximum in milliseconds, and the time-outs.
QList<CheckResult::Property> timeProperties(const ReplyTimes &times)
{
    QList<CheckResult::Property> properties;
    for (const ReplyTimes::Kind kind : ReplyTimes::kKinds) {
        // A kind that was never recorded adds no rows here, not even a count of 0; the burn-in's
        // table keeps them.
        if (!times.has(kind))
            continue;
        const ReplyTimes::Summary summary = times.summary(kind);
        appendTimes(properties, ReplyTimes::name(kind), summary.count,
                    {{" min ms", summary.minimum},
                     {" median ms", summary.median},
                     {" p95 ms", summary.percentile95},
                     {" max ms", summary.maximum}},
                    summary.timeOuts);
    }
    return properties;
}

// The burn-in's figures of every kind of reply, over all its rounds, whether it came or not:
// the times as above with the 99th percentile, and the exchanges that failed and their share.
QList<CheckResult::Property> burnInTimeProperties(const BurnInTally &tally)
{
    QList<CheckResult::Property> properties;
    for (const ReplyTimes::Kind kind : ReplyTimes::kKinds) {
        const QString name = ReplyTimes::name(kind);
        const BurnInTally::KindTally &each = tally.kind(kind);
        const ReplyHistogram::Summary summary = each.times.summary();
        appendTimes(properties, name, summary.count,
                    {{" min ms", summary.minimum},
                     {" median ms", summary.median},
                     {" p95 ms", summary.percentile95},
                     {" p99 ms", summary.percentile99},
                     {" max ms", summary.maximum}},
                    summary.timeOuts);
        properties.append({name + QStringLiteral(" exchanges"), QString::number(each.exchanges)});
        properties.append({name + QStringLiteral(" failed"), QString::number(each.failures)});
        // The 'g' format counts significant digits and turns to an exponent for small values: one
        // in three gives 0.333333333, one in a hundred million 1e-08. Without a rate the property
        // is left out.
        if (const std::optional<double> rate = each.failureRate())
            properties.append(
                {name + QStringLiteral(" failure rate"), QString::number(*rate, 'g', kRateDigits)});
    }
    return properties;
}

// A running total, used once for the whole report and once afresh for each suite. Passes have no
// count of their own: they are what is left of tests after failures and skips.
struct Counts
{
    int tests = 0;
    int failures = 0;
    int skipped = 0;
    Reply::Clock::duration time{};

    // A check has one verdict, so it adds to failures or to skipped, never to both. A pass, a
    // failure and a skip together give tests 3, failures 1, skipped 1.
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
    // The caller must have just started the element: the writer takes attributes only until the
    // first child or text is written.
    xml.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    // Every failure of a reader is the reader's, none the check's own: JUnit's errors.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    // Durations are summed first and made into text once, so the total does not depend on how each
    // case's own time is printed.
    xml.writeAttribute(QStringLiteral("time"), seconds(counts.time));
}

void writeProperties(QXmlStreamWriter &xml, const QList<CheckResult::Property> &properties)
{
    if (properties.isEmpty())
        return;
    xml.writeStartElement(QStringLiteral("properties"));
    for (const CheckResult::Property &property : properties) {
        // An empty element still takes the attributes that follow it, and needs no end call of its
        // own.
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
    // A pass writes no child: a test case with neither failure nor skipped counts as passed.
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
        // Written as an empty element, so the single end call below closes the test case; a
        // started element would need its own, as the failure has.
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
    // The version is the one main sets on the application, so it must be set before a report is
    // written.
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
    // One entry per check, in the order of the checks, since writeDocument finds them by index.
    QList<QList<CheckResult::Property>> caseProperties;
    for (const CheckResult &check : outcome.checks)
        caseProperties.append(check.properties + timeProperties(check.times));
    // The times of the whole outcome go to the reader's suite; those of each check went to its
    // case above.
    return writeDocument(device, outcome.checks, caseProperties,
                         readerProperties(outcome.reader) + timeProperties(outcome.times), started);
}

bool JUnitReport::writeBurnIn(QIODevice &device, const BurnIn &run, const QDateTime &started)
{
    // The tally must be set: the pointer starts as null and is used here without a test.
    const BurnInTally &tally = *run.tally;
    // The opening takes index 0 in both lists, so the tally's check i stands at i + 1 in them,
    // while run.took is indexed by i itself.
    QList<CheckResult> checks{run.opening};
    QList<QList<CheckResult::Property>> caseProperties{run.opening.properties};
    for (qsizetype i = 0; i < tally.checks().size(); ++i) {
        const BurnInTally::CheckTally &each = tally.checks().at(i);
        CheckResult check;
        check.suite = each.suite;
        check.name = each.name;
        // A list of times shorter than the tally gives a time of zero for the rest.
        check.took = run.took.value(i);
        // One failure outweighs everything: 98 passed, 1 failed and 1 skipped is a failure. With 0
        // passed and 100 skipped the case is skipped; with 1 passed and 99 skipped it keeps the
        // verdict a new CheckResult starts with.
        if (each.failed > 0) {
            check.verdict = CheckResult::Verdict::Fail;
            check.reason = BurnInTally::failureText(each, tally.rounds());
        } else if (each.passed == 0 && each.skipped > 0) {
            check.verdict = CheckResult::Verdict::Skip;
            check.reason = QStringLiteral("left out in every round");
        }
        checks.append(check);
        caseProperties.append({{QStringLiteral("rounds passed"), QString::number(each.passed)},
                               {QStringLiteral("rounds failed"), QString::number(each.failed)},
                               {QStringLiteral("rounds skipped"), QString::number(each.skipped)}});
    }
    QList<CheckResult::Property> reader = readerProperties(run.reader);
    reader.append({QStringLiteral("rounds"), QString::number(tally.rounds())});
    reader.append({QStringLiteral("rounds failed"), QString::number(tally.failedRounds())});
    // Present only when a round was stopped, so its absence means that none was.
    if (tally.stoppedRound())
        reader.append({QStringLiteral("round stopped"), QString::number(*tally.stoppedRound())});
    return writeDocument(device, checks, caseProperties, reader + burnInTimeProperties(tally),
                         started);
}

bool JUnitReport::writeDocument(QIODevice &device, const QList<CheckResult> &checks,
                                const QList<QList<CheckResult::Property>> &caseProperties,
                                const QList<CheckResult::Property> &readerSuiteProperties,
                                const QDateTime &started)
{
    // The suites in the order their first check came.
    QStringList suites;
    // Totals are needed before any suite is written, because they are attributes of the root's
    // opening tag. Checks of suites A, B, A list the suites as A, B, and both of A's checks end up
    // together.
    Counts all;
    for (const CheckResult &check : checks) {
        if (!suites.contains(check.suite))
            suites.append(check.suite);
        all.add(check);
    }
    // Taken once, so that all suites carry the same start and host. This format has whole seconds
    // only.
    const QString timestamp = started.toString(Qt::ISODate);
    const QString host = QSysInfo::machineHostName();

    // The device must already be open for writing; it is neither opened nor closed here.
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), kName + QStringLiteral(" --check-reader"));
    writeCounts(xml, all);

    for (const QString &suite : suites) {
        Counts counts;
        QList<CheckResult::Property> properties;
        // Suites come from the checks alone, so the reader's properties are written only if at
        // least one check belongs to this suite.
        if (suite == ReaderCheckTexts::kReaderSuite)
            properties = readerSuiteProperties;
        // Goes by index to pair each check with its properties. The suite's counts and properties
        // must be complete before its cases, which is why the cases wait for a second pass below.
        for (qsizetype i = 0; i < checks.size(); ++i) {
            const CheckResult &check = checks.at(i);
            if (check.suite != suite)
                continue;
            counts.add(check);
            for (const CheckResult::Property &property : caseProperties.value(i))
                properties.append({casePropertyName(check.name, property.name), property.value});
        }
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), suite);
        writeCounts(xml, counts);
        xml.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
        xml.writeAttribute(QStringLiteral("timestamp"), timestamp);
        xml.writeAttribute(QStringLiteral("hostname"), host);
        writeProperties(xml, properties);
        for (const CheckResult &check : checks) {
            if (check.suite == suite)
                writeCase(xml, check);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer remembers a failed write, so one test at the end covers the whole document,
    // though part of it may already be on the device. A device that buffers can still fail when
    // flushed, which is for the caller to check.
    return !xml.hasError();
}
