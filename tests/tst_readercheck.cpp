// The reader check: the program run with --check-reader against the emulator served from this
// process. What the reader received byte for byte, what the memories hold afterwards, what the
// program prints and reports, and how it exits, when it is stopped or a scratch area cannot be
// put back too.

#include "checktext.h"
#include "commandset.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "junitschema.h"
#include "metatypes.h"
#include "programrun.h"
#include "readersim.h"
#include "responders.h"
#include "simprogram.h"
#include "stopsignals.h"
#include "wireletters.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Memory = ReaderSim::Memory;
using SimReply = ReaderSim::Reply;
using Outcome = HeadlessProcess::Outcome;

namespace {

using namespace ProgramRun;

const QString kSim = kSimPlace;
const QString kReport = QStringLiteral("{report}");
const QString kDirPlace = QStringLiteral("{dir}");

// For a stopped program to end, once its scratch area is back.
constexpr std::chrono::milliseconds kStopTimeout{10000};

// The timed run: each answer of the reader later by a drawn delay, the same from run to run, on
// a line paced as a real one; a short scratch area, so that writes are timed too.
constexpr ReaderSim::Jitter kJitter{std::chrono::milliseconds(20), std::chrono::milliseconds(40)};
constexpr std::uint64_t kSeed = 20261220;
constexpr int kBaud = 9600;
// The most characters the program takes as an identification.
constexpr int kLongestIdentification = 20;
// Ten bits a byte, to the microsecond below.
constexpr std::chrono::microseconds kByteTime{1041};
// What a busy machine adds before the program takes a byte that has come: tens of milliseconds
// on a loaded one, where a fault of the program's own (a wait that runs to its time-out, 250 ms)
// still goes far beyond it.
constexpr std::chrono::milliseconds kSchedulingMargin{100};
constexpr int kTimedLength = 4;

// The scratch area most rows use: in the 16-bit card, past the 8-bit card's end.
constexpr int kScratchFrom = 300;
// Well within the data byte's wait, and late enough for the program to be at its next command.
constexpr std::chrono::milliseconds kDataByteAfterStatus(10);
constexpr int kScratchLength = 20;
// The second answer of a reader that answers every read twice.
constexpr std::chrono::milliseconds kSecondAnswerAfter(3);
// Past the data byte's 250 ms: a time-out, and then the byte comes all the same.
constexpr std::chrono::milliseconds kLateDataByte(300);
// A dump's tail that does not go quiet: a byte every few milliseconds, for a second longer than
// the longest wait for quiet.
constexpr int kDripPieces = 4750;
constexpr std::chrono::milliseconds kDripGap(2);
// The byte of it a faulty card does not keep.
constexpr int kFaultAt = 3;
// A stop comes while the pattern goes in: a reply delay gives it the time, over this many bytes.
constexpr int kLongScratchLength = 64;
constexpr std::chrono::milliseconds kSlowReply{3};
// The command of its stage a stop is sent at, a few in.
constexpr int kStopAtCommand = 5;

constexpr int kReadCount = 10;
// The checks of every run: the port, the identification, and each memory's dump and read.
constexpr qsizetype kChecksWithoutScratch = 8;
// A scratch area's length when --length is not given.
constexpr int kDefaultLength = 16;
// The rows of the time table: identify, read status, read data, write status, dump first byte.
constexpr qsizetype kReplyKinds = 5;

// The memories' names and the letters the reader receives for each.
using WireLetters::kMemories;
using Letters = WireLetters::Memory;

const Letters &letters(Memory memory)
{
    return WireLetters::of(memory);
}

const QByteArray kIdentify = QByteArrayLiteral("V\r");

// The address of a command with this letter; -1 for a command with another.
int addressOf(const std::string &command, char letter)
{
    if (command.front() != letter)
        return -1;
    return std::stoi(command.substr(1, SimProgram::kAddressDigits));
}

QByteArray dumpCommand(Memory memory)
{
    return QByteArray(1, letters(memory).dump) + '\r';
}

// What every check sends before any scratch area: the identification, then each memory's dump
// and its ten reads from address 0.
QByteArray dumpsAndReads()
{
    QByteArray commands = kIdentify;
    for (const Letters &each : kMemories)
        commands += dumpCommand(each.simMemory) + ImageBytes::reads(each.read, 0, kReadCount);
    return commands;
}

// Written out here, not taken from the program: every bit both ways, and the line enders.
QByteArray pattern(int length)
{
    const QByteArray cycle = QByteArray::fromHex("00ff55aa0d0a");
    QByteArray bytes;
    while (bytes.size() < length)
        bytes += cycle;
    return bytes.left(length);
}

// A scratch area checked and put back, as the reader receives it.
QByteArray scratchCommands(Memory memory, int from, const QByteArray &original)
{
    const Letters &each = letters(memory);
    const int length = int(original.size());
    return ImageBytes::reads(each.read, from, length) +
           ImageBytes::writes(each.write, from, pattern(length)) +
           ImageBytes::reads(each.read, from, length) +
           ImageBytes::writes(each.write, from, original) +
           ImageBytes::reads(each.read, from, length);
}

// Every byte value over and over, so that the line enders are in every stretch of a memory;
// backwards in the internal memory, so that no two memories are alike.
QByteArray filling(Memory memory, std::size_t size)
{
    QByteArray cycle = ImageBytes::everyByte();
    if (memory == Memory::IntEprom)
        std::reverse(cycle.begin(), cycle.end());
    QByteArray bytes;
    while (bytes.size() < qsizetype(size))
        bytes += cycle;
    return bytes.left(qsizetype(size));
}

QStringList lines(const QByteArray &text)
{
    QStringList all = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.constLast().isEmpty())
        all.removeLast();
    return all;
}

constexpr CheckResult::Verdict kVerdicts[] = {
    CheckResult::Verdict::Pass, CheckResult::Verdict::Fail, CheckResult::Verdict::Skip};

CheckResult::Verdict verdictNamed(const QString &name)
{
    for (const CheckResult::Verdict verdict : kVerdicts) {
        if (CheckText::verdict(verdict) == name)
            return verdict;
    }
    qFatal("no verdict %s", qPrintable(name));
}

// The columns and the summary are CheckText's, checked on their own; here what each check
// found. A check's line up to its reason, as CheckText lays it out.
// The emulator's callbacks signal the program under test once it has started; before that the
// process is not known, and kill() of no process would signal this whole process group.
void signalProgram(const std::atomic<pid_t> &pid, int signalNumber)
{
    if (const pid_t program = pid.load(); program > 0)
        ::kill(program, signalNumber);
}

QString lineStart(const QString &verdict, const QString &suite, const QString &check)
{
    CheckResult result;
    result.verdict = verdictNamed(verdict);
    result.suite = suite;
    result.name = check;
    return CheckText::resultLine(result).chopped(1);
}

// The line of each check as "PASS 8bit/dump", for the checks a run has; the first line that is
// none of them is given whole, so that the comparison shows it, and ends the list.
QStringList verdicts(const QStringList &outLines)
{
    // Every check a run may have, by its suite.
    QList<std::pair<QString, QStringList>> checks{
        {QStringLiteral("reader"),
         {QStringLiteral("open port"), QStringLiteral("identification")}}};
    for (const Letters &memory : kMemories)
        checks.append({QLatin1String(memory.name),
                       {QStringLiteral("dump"), QStringLiteral("read"), QStringLiteral("scratch"),
                        QStringLiteral("restore")}});
    QStringList found;
    for (const QString &text : outLines) {
        QString seen;
        for (const CheckResult::Verdict verdict : kVerdicts) {
            const QString name = CheckText::verdict(verdict);
            for (const auto &[suite, names] : checks) {
                for (const QString &check : names) {
                    if (text.startsWith(lineStart(name, suite, check)))
                        seen = QStringLiteral("%1 %2/%3").arg(name, suite, check);
                }
            }
        }
        const bool aCheck = std::any_of(std::begin(kVerdicts), std::end(kVerdicts),
                                        [&text](CheckResult::Verdict verdict) {
                                            return text.startsWith(CheckText::verdict(verdict));
                                        });
        if (!aCheck)
            break;
        found << (seen.isEmpty() ? text : seen);
    }
    return found;
}

// The summary CheckText makes of the checks expected, "PASS 8bit/dump" each.
QString summaryOf(const QStringList &expected)
{
    QList<CheckResult> results;
    for (const QString &each : expected) {
        CheckResult result;
        result.verdict = verdictNamed(each.section(QLatin1Char(' '), 0, 0));
        results << result;
    }
    return CheckText::summary(results).chopped(1);
}

// The time table's row of a kind, its figures split at the blanks.
QStringList tableRow(const QStringList &outLines, const QString &kind)
{
    for (const QString &text : outLines) {
        if (text.startsWith(kind + QStringLiteral("  ")))
            return text.mid(kind.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

// A report as read back: the counts each suite declares and those of its cases, the reader
// suite's own properties, each case's properties (its suite's, named by the case) and its
// failure or skip message. A report that breaks the schema importers check it against has an
// error.
struct Report
{
    QString error;
    QString name;
    QString timestamp;
    QString hostname;
    QString all;
    QMap<QString, QString> declared;
    QMap<QString, QString> counted;
    QMap<QString, QString> suiteProperties;
    QMap<QString, QMap<QString, QString>> caseProperties;
    QMap<QString, QString> failures;
    QMap<QString, QString> skips;
};

QString counts(int tests, int failures, int skipped)
{
    return QStringLiteral("%1 tests, %2 failures, %3 skipped")
        .arg(tests)
        .arg(failures)
        .arg(skipped);
}

QString declaredCounts(const QXmlStreamAttributes &attributes)
{
    if (attributes.value(QStringLiteral("errors")) != QStringLiteral("0"))
        return QStringLiteral("errors: ") + attributes.value(QStringLiteral("errors")).toString();
    return counts(attributes.value(QStringLiteral("tests")).toInt(),
                  attributes.value(QStringLiteral("failures")).toInt(),
                  attributes.value(QStringLiteral("skipped")).toInt());
}

Report readReport(const QByteArray &content)
{
    Report report;
    const QStringList broken = JUnitSchema::violations(content);
    if (!broken.isEmpty())
        report.error = broken.join(QStringLiteral("; "));
    QXmlStreamReader xml(content);
    QString suite;
    QString testCase;
    struct Tally
    {
        int tests = 0;
        int failures = 0;
        int skipped = 0;
    };
    QMap<QString, Tally> tallies;
    QXmlStreamAttributes allAttributes;
    int suitesSkipped = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QStringLiteral("testsuites")) {
            // The whole report carries no count of skips: they are its suites'.
            allAttributes = attributes;
            report.name = attributes.value(QStringLiteral("name")).toString();
        } else if (name == QStringLiteral("testsuite")) {
            suite = attributes.value(QStringLiteral("name")).toString();
            testCase.clear();
            report.declared[suite] = declaredCounts(attributes);
            suitesSkipped += attributes.value(QStringLiteral("skipped")).toInt();
            tallies[suite];
            if (report.timestamp.isEmpty()) {
                report.timestamp = attributes.value(QStringLiteral("timestamp")).toString();
                report.hostname = attributes.value(QStringLiteral("hostname")).toString();
            } else if (attributes.value(QStringLiteral("timestamp")) != report.timestamp) {
                report.error = QStringLiteral("time stamp of ") + suite;
            }
        } else if (name == QStringLiteral("testcase")) {
            testCase =
                suite + QLatin1Char('/') + attributes.value(QStringLiteral("name")).toString();
            if (attributes.value(QStringLiteral("classname")) !=
                QStringLiteral("zem-cardtest.") + suite)
                report.error = QStringLiteral("classname of ") + testCase;
            ++tallies[suite].tests;
            report.caseProperties[testCase];
        } else if (name == QStringLiteral("property")) {
            const QString key = attributes.value(QStringLiteral("name")).toString();
            const QString value = attributes.value(QStringLiteral("value")).toString();
            static const QString caseSeparator = QStringLiteral(": ");
            const qsizetype split = key.indexOf(caseSeparator);
            if (split < 0)
                report.suiteProperties[key] = value;
            else
                report.caseProperties[suite + QLatin1Char('/') + key.left(split)]
                                     [key.mid(split + caseSeparator.size())] = value;
        } else if (name == QStringLiteral("failure")) {
            ++tallies[suite].failures;
            const QString message = attributes.value(QStringLiteral("message")).toString();
            if (attributes.value(QStringLiteral("type")) != QStringLiteral("FAIL") ||
                xml.readElementText() != message)
                report.error = QStringLiteral("failure of ") + testCase;
            report.failures[testCase] = message;
        } else if (name == QStringLiteral("skipped")) {
            ++tallies[suite].skipped;
            report.skips[testCase] = attributes.value(QStringLiteral("message")).toString();
        }
    }
    if (xml.hasError())
        report.error = xml.errorString();
    report.all = declaredCounts(allAttributes);
    if (!report.all.startsWith(QStringLiteral("errors")))
        report.all = counts(allAttributes.value(QStringLiteral("tests")).toInt(),
                            allAttributes.value(QStringLiteral("failures")).toInt(), suitesSkipped);
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
        report.counted[it.key()] = counts(it->tests, it->failures, it->skipped);
    return report;
}

// Each suite's counts by its name.
using SuiteCounts = QMap<QString, QString>;

// Answers that go astray.
enum class Stray {
    AnswersTwice, // every read of the 8-bit card answered, and 3 ms later answered again
    LateDataByte, // a read's data byte after its time-out
    DrippingTail, // a dump's 256 bytes, then a byte every 2 ms for longer than the tail's bound
};

enum class Reader {
    Normal,
    NoCard,
    NoCardAtTheRead, // the 8-bit card's dump answers, its first read says code 6
    Failing16,       // code 1 to the 16-bit card's reads and dumps, as a broken slot answers
    InternalNoCard,  // the internal memory answers code 6
    Silent,
};

// Where in the check a stop comes.
enum class Stage {
    DumpsAndReads,
    Original, // the scratch area's bytes are read
    Pattern,  // the pattern goes in
    ReadBack, // the pattern is read back
};

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Stray)
Q_DECLARE_METATYPE(Stage)

class TestReaderCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void checks_data();
    void checks();
    void silentReaderTimesOut();
    void linesComeAsChecksEnd();
    void report_data();
    void report();
    void schemaRulesCatchWhatImportersRefuse_data();
    void schemaRulesCatchWhatImportersRefuse();
    void onlyTheGoodStatusCounts_data();
    void onlyTheGoodStatusCounts();
    void outOfStep_data();
    void outOfStep();
    void reportCannotBeWritten_data();
    void reportCannotBeWritten();
    void scratch_data();
    void scratch();
    void replyTailsOnAPacedLine_data();
    void replyTailsOnAPacedLine();
    void scratchFails_data();
    void scratchFails();
    void restoreFails();
    void stopThenRestoreFails_data();
    void stopThenRestoreFails();
    void stopped_data();
    void stopped();
    void stopAfterTheReportsLastByte_data();
    void stopAfterTheReportsLastByte();
    void usage_data();
    void usage();
    void traceFile();
    void replyTimes_data();
    void replyTimes();

private:
    void startReader(Reader reader, ReaderSim::Options options = {});
    void fillMemories();
    QStringList withPlaces(QStringList arguments) const;
    Outcome runProgram(const QStringList &arguments);
    QByteArray memory(Memory memory) const;

    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString report_;
    // The reader suite's properties of the one timed run the rows of replyTimes share.
    std::optional<QMap<QString, QString>> timed_;
};

void TestReaderCheck::init()
{
    sim_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    report_ = dir_->filePath(QStringLiteral("report.xml"));
}

void TestReaderCheck::startReader(Reader reader, ReaderSim::Options options)
{
    options.cardInserted = reader != Reader::NoCard;
    if (reader == Reader::Failing16)
        options.failingMemories = {Memory::Card16};
    sim_ = std::make_unique<ReaderSim>(options);
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    const auto answer = [](char code) {
        return SimReply::bytes(std::string(1, code));
    };
    switch (reader) {
    case Reader::Normal:
    case Reader::NoCard:
        break;
    case Reader::NoCardAtTheRead:
        sim_->setResponder(onCommand("x0000\r", answer(ReaderSim::kNoCard)));
        break;
    case Reader::Failing16:
        break;
    case Reader::InternalNoCard:
        sim_->setResponder([answer](const std::string &command) -> std::optional<SimReply> {
            if (command.front() == '+' || command.front() == 'R')
                return answer(ReaderSim::kNoCard);
            return std::nullopt;
        });
        break;
    case Reader::Silent:
        sim_->setResponder(
            [](const std::string &) -> std::optional<SimReply> { return SimReply::silence(); });
        break;
    }
}

void TestReaderCheck::fillMemories()
{
    const std::pair<Memory, std::size_t> sizes[] = {{Memory::Card8, ReaderSim::kCard8Size},
                                                    {Memory::Card16, ReaderSim::kCard16Size},
                                                    {Memory::IntEprom, ReaderSim::kIntEpromSize}};
    for (const auto &[each, size] : sizes)
        sim_->setMemory(each, ImageBytes::toMemory(filling(each, size)));
}

QStringList TestReaderCheck::withPlaces(QStringList arguments) const
{
    for (QString &argument : arguments) {
        argument.replace(kSim, QString::fromStdString(sim_->devicePath()));
        argument.replace(kReport, report_);
        argument.replace(kDirPlace, dir_->path());
    }
    return arguments;
}

Outcome TestReaderCheck::runProgram(const QStringList &arguments)
{
    return HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH),
                                withPlaces(QStringList{u"--port1"_s, kSim} + arguments));
}

QByteArray TestReaderCheck::memory(Memory memory) const
{
    return ImageBytes::fromMemory(sim_->memory(memory));
}

void TestReaderCheck::checks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("received");

    const QStringList check{u"--check-reader"_s};
    const QStringList opened{u"PASS reader/open port"_s, u"PASS reader/identification"_s};
    const QStringList allPass =
        opened + QStringList{u"PASS 8bit/dump"_s,  u"PASS 8bit/read"_s,   u"PASS 16bit/dump"_s,
                             u"PASS 16bit/read"_s, u"PASS eeprom/dump"_s, u"PASS eeprom/read"_s};
    const QByteArray internal =
        dumpCommand(Memory::IntEprom) + ImageBytes::reads('R', 0, kReadCount);
    // Nothing goes to a card after its code 6.
    const QByteArray noCards =
        kIdentify + dumpCommand(Memory::Card8) + dumpCommand(Memory::Card16) + internal;

    QTest::newRow("every memory answers")
        << check << Reader::Normal << kSuccess << allPass << dumpsAndReads();
    QTest::newRow("no card") << check << Reader::NoCard << kSuccess
                             << opened + QStringList{u"SKIP 8bit/dump"_s,   u"SKIP 8bit/read"_s,
                                                     u"SKIP 16bit/dump"_s,  u"SKIP 16bit/read"_s,
                                                     u"PASS eeprom/dump"_s, u"PASS eeprom/read"_s}
                             << noCards;
    QTest::newRow("no card, one required")
        << check + QStringList{u"--require-card"_s} << Reader::NoCard << kFailure
        << opened + QStringList{u"FAIL 8bit/dump"_s,  u"FAIL 8bit/read"_s,   u"FAIL 16bit/dump"_s,
                                u"FAIL 16bit/read"_s, u"PASS eeprom/dump"_s, u"PASS eeprom/read"_s}
        << noCards;
    QTest::newRow("a card is there for the dump, gone for the read")
        << check << Reader::NoCardAtTheRead << kSuccess
        << opened + QStringList{u"PASS 8bit/dump"_s,  u"SKIP 8bit/read"_s,   u"PASS 16bit/dump"_s,
                                u"PASS 16bit/read"_s, u"PASS eeprom/dump"_s, u"PASS eeprom/read"_s}
        << kIdentify + dumpCommand(Memory::Card8) + ImageBytes::reads('x', 0, 1) +
               dumpCommand(Memory::Card16) + ImageBytes::reads('r', 0, kReadCount) + internal;
    QTest::newRow("no card, with a scratch area: nothing written to the cards")
        << check + QStringList{u"--scratch"_s, u"1000"_s, u"--device"_s, u"eeprom"_s}
        << Reader::NoCard << kSuccess
        << opened + QStringList{u"SKIP 8bit/dump"_s,      u"SKIP 8bit/read"_s,
                                u"SKIP 16bit/dump"_s,     u"SKIP 16bit/read"_s,
                                u"PASS eeprom/dump"_s,    u"PASS eeprom/read"_s,
                                u"PASS eeprom/scratch"_s, u"PASS eeprom/restore"_s}
        << noCards + scratchCommands(Memory::IntEprom, 1000,
                                     QByteArray(kDefaultLength, char(ReaderSim::kBlank)));
    QTest::newRow("the 16-bit card fails")
        << check << Reader::Failing16 << kFailure
        << opened + QStringList{u"PASS 8bit/dump"_s,  u"PASS 8bit/read"_s,   u"FAIL 16bit/dump"_s,
                                u"FAIL 16bit/read"_s, u"PASS eeprom/dump"_s, u"PASS eeprom/read"_s}
        << kIdentify + dumpCommand(Memory::Card8) + ImageBytes::reads('x', 0, kReadCount) +
               dumpCommand(Memory::Card16) + ImageBytes::reads('r', 0, 1) + internal;
    QTest::newRow("the internal memory says no card")
        << check << Reader::InternalNoCard << kFailure
        << opened + QStringList{u"PASS 8bit/dump"_s,  u"PASS 8bit/read"_s,   u"PASS 16bit/dump"_s,
                                u"PASS 16bit/read"_s, u"FAIL eeprom/dump"_s, u"FAIL eeprom/read"_s}
        << kIdentify + dumpCommand(Memory::Card8) + ImageBytes::reads('x', 0, kReadCount) +
               dumpCommand(Memory::Card16) + ImageBytes::reads('r', 0, kReadCount) +
               dumpCommand(Memory::IntEprom) + ImageBytes::reads('R', 0, 1);
    QTest::newRow("a silent reader")
        << check << Reader::Silent << kFailure
        << QStringList{u"PASS reader/open port"_s, u"FAIL reader/identification"_s,
                       u"FAIL 8bit/dump"_s,        u"FAIL 8bit/read"_s,
                       u"FAIL 16bit/dump"_s,       u"FAIL 16bit/read"_s,
                       u"FAIL eeprom/dump"_s,      u"FAIL eeprom/read"_s}
        << kIdentify + dumpCommand(Memory::Card8) + ImageBytes::reads('x', 0, 1) +
               dumpCommand(Memory::Card16) + ImageBytes::reads('r', 0, 1) +
               dumpCommand(Memory::IntEprom) + ImageBytes::reads('R', 0, 1);
}

void TestReaderCheck::checks()
{
    QFETCH(QStringList, arguments);
    QFETCH(Reader, reader);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, received);

    startReader(reader);
    const QByteArray before = memory(Memory::IntEprom);
    const Outcome outcome = runProgram(arguments);

    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
    const QStringList out = lines(outcome.out);
    QCOMPARE(verdicts(out), expected);
    // Then the table and the summary, each after a blank line.
    const qsizetype tableAt = expected.size() + 1;
    QCOMPARE(out.size(), tableAt + 1 + kReplyKinds + 2);
    QCOMPARE(out.at(tableAt - 1), QString());
    QVERIFY2(out.at(tableAt).startsWith(QStringLiteral("reply times in ms")),
             qPrintable(out.at(tableAt)));
    QCOMPARE(out.at(out.size() - 2), QString());
    QCOMPARE(out.constLast(), summaryOf(expected));

    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
    if (!arguments.contains(QStringLiteral("--scratch"))) {
        for (const std::string &command : sim_->commands())
            QVERIFY2(!QByteArray("ywW").contains(command.front()), command.c_str());
    }
    QCOMPARE(memory(Memory::IntEprom), before);
}

void TestReaderCheck::silentReaderTimesOut()
{
    startReader(Reader::Silent);
    const Outcome outcome = runProgram({u"--check-reader"_s, u"--report"_s, kReport});
    QCOMPARE(outcome.exitCode, kFailure);
    const QStringList out = lines(outcome.out);
    // count, min, median, p95, max, time-outs: one identification, a first read of each memory
    // and each dump, none of which came.
    const QStringList none{u"0"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s};
    QCOMPARE(tableRow(out, QStringLiteral("identify")), none + QStringList{u"1"_s});
    QCOMPARE(tableRow(out, QStringLiteral("read status")), none + QStringList{u"3"_s});
    QCOMPARE(tableRow(out, QStringLiteral("read data")), none + QStringList{u"0"_s});
    QCOMPARE(tableRow(out, QStringLiteral("write status")), none + QStringList{u"0"_s});
    QCOMPARE(tableRow(out, QStringLiteral("dump first byte")), none + QStringList{u"3"_s});

    const Report report = readReport(FileContent::read(report_));
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.suiteProperties.value(QStringLiteral("identify time-outs")), u"1"_s);
    QCOMPARE(report.suiteProperties.value(QStringLiteral("read status time-outs")), u"3"_s);
    QCOMPARE(report.suiteProperties.value(QStringLiteral("dump first byte time-outs")), u"3"_s);
    QCOMPARE(report.caseProperties.value(QStringLiteral("16bit/read"))
                 .value(QStringLiteral("read status time-outs")),
             u"1"_s);
    QVERIFY(!report.suiteProperties.contains(QStringLiteral("identify median ms")));
}

void TestReaderCheck::linesComeAsChecksEnd()
{
    // Slow enough that the scratch area takes a while after the reads.
    ReaderSim::Options options;
    options.replyDelay = kSlowReply;
    startReader(Reader::Normal, options);
    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  withPlaces({u"--port1"_s, kSim, u"--check-reader"_s, u"--device"_s, u"16bit"_s,
                              u"--scratch"_s, QString::number(kScratchFrom), u"--length"_s,
                              QString::number(kLongScratchLength)}));
    QVERIFY(process.waitForStarted());
    const QByteArray readLine =
        lineStart(QStringLiteral("PASS"), QStringLiteral("16bit"), QStringLiteral("read")).toUtf8();
    QByteArray out;
    while (!out.contains(readLine) && process.waitForReadyRead(int(kStopTimeout.count())))
        out += process.readAllStandardOutput();
    const std::size_t sentBy = sim_->commands().size();
    QVERIFY2(out.contains(readLine), out.constData());
    QVERIFY(process.waitForFinished(int(kStopTimeout.count())));
    QCOMPARE(process.exitCode(), kSuccess);

    // The line was there while the scratch area had yet to be read, let alone written.
    const std::size_t beforeScratch = std::size_t(dumpsAndReads().count('\r'));
    QVERIFY2(sentBy < beforeScratch + std::size_t(kLongScratchLength),
             qPrintable(QString::number(sentBy)));
    QVERIFY(!out.contains("checks:"));
    QVERIFY(sim_->commands().size() > beforeScratch + std::size_t(kLongScratchLength));
}

void TestReaderCheck::report_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<int>("exitCode");
    // Each suite's counts, "all" for the whole report's.
    QTest::addColumn<SuiteCounts>("expected");
    QTest::addColumn<QStringList>("failed");

    const QStringList check{u"--check-reader"_s, u"--report"_s, kReport};
    const QString twoPass = counts(2, 0, 0);
    QTest::newRow("every memory answers") << check << Reader::Normal << kSuccess
                                          << SuiteCounts{{u"reader"_s, twoPass},
                                                         {u"8bit"_s, twoPass},
                                                         {u"16bit"_s, twoPass},
                                                         {u"eeprom"_s, twoPass},
                                                         {u"all"_s, counts(8, 0, 0)}}
                                          << QStringList();
    QTest::newRow("no card") << check << Reader::NoCard << kSuccess
                             << SuiteCounts{{u"reader"_s, twoPass},
                                            {u"8bit"_s, counts(2, 0, 2)},
                                            {u"16bit"_s, counts(2, 0, 2)},
                                            {u"eeprom"_s, twoPass},
                                            {u"all"_s, counts(8, 0, 4)}}
                             << QStringList();
    QTest::newRow("the 16-bit card fails") << check << Reader::Failing16 << kFailure
                                           << SuiteCounts{{u"reader"_s, twoPass},
                                                          {u"8bit"_s, twoPass},
                                                          {u"16bit"_s, counts(2, 2, 0)},
                                                          {u"eeprom"_s, twoPass},
                                                          {u"all"_s, counts(8, 2, 0)}}
                                           << QStringList{u"16bit/dump"_s, u"16bit/read"_s};
    QTest::newRow("scratch areas, no card")
        << check + QStringList{u"--scratch"_s, u"17"_s} << Reader::NoCard << kSuccess
        << SuiteCounts{{u"reader"_s, twoPass},
                       {u"8bit"_s, counts(4, 0, 4)},
                       {u"16bit"_s, counts(4, 0, 4)},
                       {u"eeprom"_s, counts(4, 0, 0)},
                       {u"all"_s, counts(14, 0, 8)}}
        << QStringList();
    QTest::newRow("scratch areas, a card required")
        << check + QStringList{u"--scratch"_s, u"17"_s, u"--require-card"_s} << Reader::NoCard
        << kFailure
        << SuiteCounts{{u"reader"_s, twoPass},
                       {u"8bit"_s, counts(4, 4, 0)},
                       {u"16bit"_s, counts(4, 4, 0)},
                       {u"eeprom"_s, counts(4, 0, 0)},
                       {u"all"_s, counts(14, 8, 0)}}
        << QStringList{u"8bit/dump"_s,  u"8bit/read"_s,  u"8bit/scratch"_s,  u"8bit/restore"_s,
                       u"16bit/dump"_s, u"16bit/read"_s, u"16bit/scratch"_s, u"16bit/restore"_s};
}

void TestReaderCheck::report()
{
    QFETCH(QStringList, arguments);
    QFETCH(Reader, reader);
    QFETCH(int, exitCode);
    QFETCH(SuiteCounts, expected);
    QFETCH(QStringList, failed);

    // Served under a link, as a /dev/serial/by-id name is, which the report resolves.
    ReaderSim::Options served;
    served.linkPath = dir_->filePath(QStringLiteral("reader")).toStdString();
    startReader(reader, served);
    const Outcome outcome = runProgram(arguments);
    QCOMPARE(outcome.exitCode, exitCode);
    const Report report = readReport(FileContent::read(report_));
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));

    QMap<QString, QString> found = report.declared;
    found[QStringLiteral("all")] = report.all;
    QCOMPARE(found, expected);
    // What each suite says of itself is what its cases are.
    QCOMPARE(report.counted, report.declared);
    QCOMPARE(report.failures.keys(), [&] {
        QStringList sorted = failed;
        sorted.sort();
        return sorted;
    }());
    // The failures say why, as the lines on stdout do.
    for (auto it = report.failures.cbegin(); it != report.failures.cend(); ++it) {
        QVERIFY2(!it->isEmpty(), qPrintable(it.key()));
        const QStringList where = it.key().split(QLatin1Char('/'));
        QVERIFY2(outcome.out.contains(
                     (lineStart(QStringLiteral("FAIL"), where.at(0), where.at(1)) + *it + u'\n')
                         .toUtf8()),
                 qPrintable(*it));
    }
    for (const QString &skip : report.skips)
        QVERIFY(!skip.isEmpty());
    // The whole table of times is in the reader suite, and each case has its own.
    QCOMPARE(report.suiteProperties.value(QStringLiteral("identify count")), u"1"_s);
    QVERIFY(report.suiteProperties.contains(QStringLiteral("read status p95 ms")));
    QVERIFY(report.caseProperties.value(QStringLiteral("eeprom/read"))
                .contains(QStringLiteral("read data median ms")));
    QCOMPARE(report.caseProperties.value(QStringLiteral("eeprom/read"))
                 .value(QStringLiteral("read status count")),
             QString::number(kReadCount));
    // And what each check found.
    QCOMPARE(report.name, u"zem-cardtest --check-reader"_s);
    QVERIFY2(QDateTime::fromString(report.timestamp, Qt::ISODate).isValid(),
             qPrintable(report.timestamp));
    QCOMPARE(report.caseProperties.value(QStringLiteral("reader/identification"))
                 .value(QStringLiteral("answer")),
             QString::fromStdString(ReaderSim::Options().identification));
    QCOMPARE(report.hostname, QSysInfo::machineHostName());
    // The report names the reader it checked: its answer, the device as given and as the port
    // was opened (the emulator's link resolved), and the program that checked it.
    QCOMPARE(report.suiteProperties.value(QStringLiteral("identification")),
             QString::fromStdString(ReaderSim::Options().identification));
    QCOMPARE(report.suiteProperties.value(QStringLiteral("device")),
             QString::fromStdString(sim_->devicePath()));
    QCOMPARE(report.suiteProperties.value(QStringLiteral("device path")),
             QFileInfo(QString::fromStdString(sim_->ptyPath())).canonicalFilePath());
    QVERIFY(sim_->devicePath() != sim_->ptyPath());
    QCOMPARE(report.suiteProperties.value(QStringLiteral("program")),
             QStringLiteral("zem-cardtest " ZEM_VERSION));
    const QMap<QString, QString> internalRead =
        report.caseProperties.value(QStringLiteral("eeprom/read"));
    QCOMPARE(internalRead.value(QStringLiteral("statuses")),
             QStringList(kReadCount, QStringLiteral("0x05")).join(QLatin1Char(' ')));
    QCOMPARE(internalRead.value(QStringLiteral("bytes")),
             QStringList(kReadCount, QStringLiteral("FF")).join(QLatin1Char(' ')));
}

void TestReaderCheck::schemaRulesCatchWhatImportersRefuse_data()
{
    // The rules the reports are checked by must find what an importer refuses, or a report that
    // keeps them would prove nothing.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("broken");

    const QByteArray suite = "<testsuite name=\"8bit\" tests=\"1\" failures=\"0\" errors=\"0\" "
                             "skipped=\"0\" time=\"0.012\" timestamp=\"2026-12-20T10:00:00\" "
                             "hostname=\"bench\">";
    QTest::newRow("kept")
        << "<testsuites name=\"x\" tests=\"1\" failures=\"0\" errors=\"0\" time=\"0.012\">" +
               suite +
               "<properties><property name=\"dump: bytes\" value=\"256\"/></properties>"
               "<testcase name=\"dump\" classname=\"c\" time=\"0.012\"/></testsuite></testsuites>"
        << 0;
    QTest::newRow("properties inside a test case")
        << suite + "<testcase name=\"dump\"><properties><property name=\"a\" value=\"b\"/>"
                   "</properties></testcase></testsuite>"
        << 1;
    QTest::newRow("skipped and a time stamp on the whole report")
        << QByteArray("<testsuites skipped=\"0\" timestamp=\"2026-12-20T10:00:00\"/>") << 2;
    QTest::newRow("a suite without its counts")
        << QByteArray("<testsuites><testsuite name=\"8bit\"/></testsuites>") << 3;
    QTest::newRow("a time with a sign") << QByteArray("<testsuites time=\"-1.5\"/>") << 1;
    QTest::newRow("text where none may stand")
        << suite + "<testcase name=\"dump\">passed</testcase></testsuite>" << 1;
}

void TestReaderCheck::schemaRulesCatchWhatImportersRefuse()
{
    QFETCH(QByteArray, report);
    QFETCH(int, broken);
    const QStringList found = JUnitSchema::violations(report);
    QVERIFY2(found.size() == broken, qPrintable(found.join(QStringLiteral("; "))));
}

void TestReaderCheck::onlyTheGoodStatusCounts_data()
{
    // The reader answers one command oddly: a status the window's operations let go on, which
    // the check must not take for a good one.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("command");
    // Which time the command comes that gets the odd answer.
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("reason");

    const QStringList check{u"--check-reader"_s};
    const QStringList scratch{
        u"--check-reader"_s,           u"--device"_s, u"16bit"_s, u"--scratch"_s,
        QString::number(kScratchFrom), u"--length"_s, u"4"_s};
    // A refused read status has its data byte behind it, set aside till the line is quiet and
    // named in the row.
    const QString dataSetAside = QStringLiteral("; then 1 more byte came, set aside");
    QTest::newRow("a letter for a read status")
        << check << QByteArray("x0003\r") << 1 << QByteArray("A") << QStringLiteral("8bit")
        << QStringLiteral("read")
        << QStringLiteral("status 0x41 in place of 0x05 at address 3") + dataSetAside;
    QTest::newRow("0xFF for a read status, as the rest of a dump brings")
        << check << QByteArray("R0000\r") << 1 << QByteArray("\xFF") << QStringLiteral("eeprom")
        << QStringLiteral("read")
        << QStringLiteral("status 0xFF in place of 0x05 at address 0") + dataSetAside;
    QTest::newRow("a carriage return alone for a read status")
        << check << QByteArray("r0009\r") << 1 << QByteArray("\r") << QStringLiteral("16bit")
        << QStringLiteral("read")
        << QStringLiteral("status 0x0D in place of 0x05 at address 9") + dataSetAside;
    QTest::newRow("a letter for a write status")
        << scratch << QByteArray("w0302\x55\r") << 1 << QByteArray("A") << QStringLiteral("16bit")
        << QStringLiteral("scratch")
        << QStringLiteral("status 0x41 in place of 0x05 at address 302");
    // The writes that put the bytes back come next: the data byte must not be their status.
    QTest::newRow("a letter for the read-back's status")
        << scratch << QByteArray("r0300\r") << 2 << QByteArray("A") << QStringLiteral("16bit")
        << QStringLiteral("scratch")
        << QStringLiteral("status 0x41 in place of 0x05 at address 300") + dataSetAside;
}

void TestReaderCheck::onlyTheGoodStatusCounts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, command);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, status);
    QFETCH(QString, suite);
    QFETCH(QString, failed);
    QFETCH(QString, reason);

    // Paced, so that the reader answers in turn, as on a real line.
    ReaderSim::Options options;
    options.baud = kBaud;
    startReader(Reader::Normal, options);
    const std::string odd = command.toStdString();
    const std::string answer = status.toStdString();
    // The emulator keeps copies of its responder: the count lives outside them.
    const auto seen = std::make_shared<int>(0);
    sim_->setResponder(
        [odd, answer, occurrence, seen](const std::string &received) -> std::optional<SimReply> {
            if (received != odd || ++*seen != occurrence)
                return std::nullopt;
            // A read's data byte follows the status a little later, as from a reader that thinks it
            // answered well.
            const bool read = received.size() == std::size_t(SimProgram::kAddressDigits + 2);
            SimReply reply = SimReply::bytes(answer);
            if (read)
                reply.then("Z", kDataByteAfterStatus);
            return reply;
        });
    const Outcome outcome = runProgram(arguments);
    QCOMPARE(outcome.exitCode, kFailure);
    const QString out = QString::fromUtf8(outcome.out);
    const QString line =
        lineStart(QStringLiteral("FAIL"), suite, failed) + reason + QLatin1Char('\n');
    QVERIFY2(out.contains(line), outcome.out.constData());
    // Only that check fails: nothing the odd answer brought is taken by the next command.
    QVERIFY2(out.count(QStringLiteral("FAIL ")) == 1, outcome.out.constData());
}

void TestReaderCheck::outOfStep_data()
{
    // A reader whose answers go astray: each must fail the check where it happened, and none
    // may be taken as the answer to a later command.
    QTest::addColumn<Stray>("stray");
    // The row that fails, and what its reason holds.
    QTest::addColumn<QString>("failedSuite");
    QTest::addColumn<QString>("failedCheck");
    QTest::addColumn<QString>("reasonPattern");
    // Whether every other row passes; a reader that does not stop sending spoils what follows.
    QTest::addColumn<bool>("onlyFailure");

    QTest::newRow("a reader that answers each read twice")
        << Stray::AnswersTwice << QStringLiteral("8bit") << QStringLiteral("read")
        << QStringLiteral("the reader sent [0-9]+ bytes? that answered no command (before|after) "
                          "address [0-9]: the line is out of step")
        << true;
    QTest::newRow("a data byte after its time-out")
        << Stray::LateDataByte << QStringLiteral("8bit") << QStringLiteral("read")
        << QRegularExpression::escape(CommandSet::kCardErrorTimeout) + QStringLiteral(".*") +
               QRegularExpression::escape(QStringLiteral("; then 1 more byte came, set aside"))
        << true;
    QTest::newRow("a dump's tail that never goes quiet")
        << Stray::DrippingTail << QStringLiteral("8bit") << QStringLiteral("dump")
        << QStringLiteral(".*; then [0-9]+ more bytes came, set aside; the reader did not stop "
                          "sending")
        << false;
}

void TestReaderCheck::outOfStep()
{
    QFETCH(Stray, stray);
    QFETCH(QString, failedSuite);
    QFETCH(QString, failedCheck);
    QFETCH(QString, reasonPattern);
    QFETCH(bool, onlyFailure);

    startReader(Reader::Normal);
    const std::string blank(1, static_cast<char>(ReaderSim::kBlank));
    const std::string good(1, ReaderSim::kGood);
    switch (stray) {
    case Stray::AnswersTwice:
        sim_->setResponder([good, blank](const std::string &command) -> std::optional<SimReply> {
            // The 8-bit card's reads only: the other memories answer as they should.
            if (command.size() != std::size_t(SimProgram::kAddressDigits + 2) ||
                command.front() != 'x')
                return std::nullopt;
            return SimReply::bytes(good + blank).then(good + blank, kSecondAnswerAfter);
        });
        break;
    case Stray::LateDataByte:
        sim_->setResponder([good, blank](const std::string &command) -> std::optional<SimReply> {
            if (command != "x0003\r")
                return std::nullopt;
            return SimReply::bytes(good).then(blank, kLateDataByte);
        });
        break;
    case Stray::DrippingTail:
        sim_->setResponder(onCommand(
            "-\r", dripping(std::string(std::size_t(CommandSet::kDumpReply.limit), blank[0]), blank,
                            kDripPieces, kDripGap)));
        break;
    }
    const Outcome outcome = runProgram({u"--check-reader"_s});
    QCOMPARE(outcome.exitCode, kFailure);
    const QString out = QString::fromUtf8(outcome.out);
    const QRegularExpression failedLine(
        QStringLiteral("^") +
            QRegularExpression::escape(lineStart(u"FAIL"_s, failedSuite, failedCheck)) +
            reasonPattern + QStringLiteral("$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(failedLine.match(out).hasMatch(), outcome.out.constData());
    if (!onlyFailure)
        return;
    // Only that row fails: every later one has the reader's own answers, as they are; the next
    // memory's dump has nothing before its own bytes and nothing after them.
    QVERIFY2(out.count(QStringLiteral("FAIL ")) == 1, outcome.out.constData());
    const QRegularExpression nextDump(
        QStringLiteral("^") +
            QRegularExpression::escape(
                lineStart(u"PASS"_s, QStringLiteral("16bit"), QStringLiteral("dump")) +
                QStringLiteral("256 bytes, the most a dump brings; first byte after ")) +
            QStringLiteral("[0-9.]+ ms, last after [0-9.]+ ms$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(nextDump.match(out).hasMatch(), outcome.out.constData());
}

void TestReaderCheck::reportCannotBeWritten_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("folder missing") << "{dir}/no-such-folder/report.xml";
    QTest::newRow("a folder in its place") << "{dir}";
}

void TestReaderCheck::reportCannotBeWritten()
{
    QFETCH(QString, target);

    startReader(Reader::Normal);
    target = withPlaces({target}).constFirst();
    const Outcome outcome = runProgram({u"--check-reader"_s, u"--report"_s, target});
    QCOMPARE(outcome.exitCode, kFailure);
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(
        matches(exactly(u"zem-cardtest: cannot write "_s + target + u": "_s) + u"[^\n]+\n"_s, err),
        qPrintable(err));
    QVERIFY(outcome.out.isEmpty());
    // Found out before anything is asked of the reader.
    QVERIFY(sim_->received().empty());
}

void TestReaderCheck::scratch_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The memories written, each from and for as long.
    QTest::addColumn<QList<Memory>>("written");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");

    const QList<Memory> all{Memory::Card8, Memory::Card16, Memory::IntEprom};
    // From 5 on, the line feed and the carriage return are among the bytes put back.
    QTest::newRow("every memory") << QStringList{u"--scratch"_s, u"5"_s} << all << 5 << 16;
    QTest::newRow("the 8-bit card's last bytes")
        << QStringList{u"--scratch"_s, u"250"_s, u"--length"_s, u"6"_s, u"--device"_s, u"8bit"_s}
        << QList<Memory>{Memory::Card8} << 250 << 6;
    QTest::newRow("the 16-bit card only, past the 8-bit card's end")
        << QStringList{u"--scratch"_s, u"300"_s, u"--length"_s, u"20"_s, u"--device"_s, u"16bit"_s}
        << QList<Memory>{Memory::Card16} << 300 << 20;
    QTest::newRow("the internal memory's last bytes")
        << QStringList{u"--scratch"_s, u"1017"_s, u"--length"_s, u"7"_s, u"--device"_s, u"eeprom"_s}
        << QList<Memory>{Memory::IntEprom} << 1017 << 7;
}

void TestReaderCheck::scratch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<Memory>, written);
    QFETCH(int, from);
    QFETCH(int, length);

    startReader(Reader::Normal);
    fillMemories();
    QMap<Memory, QByteArray> before;
    QByteArray received = dumpsAndReads();
    for (const Letters &each : kMemories) {
        before[each.simMemory] = memory(each.simMemory);
        if (written.contains(each.simMemory))
            received +=
                scratchCommands(each.simMemory, from, before[each.simMemory].mid(from, length));
    }

    const Outcome outcome = runProgram(QStringList{u"--check-reader"_s} + arguments);
    QCOMPARE(outcome.exitCode, kSuccess);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
    QStringList expected;
    for (const Memory each : written)
        expected << QStringLiteral("PASS %1/scratch").arg(QLatin1String(letters(each).name))
                 << QStringLiteral("PASS %1/restore").arg(QLatin1String(letters(each).name));
    QCOMPARE(verdicts(lines(outcome.out)).mid(kChecksWithoutScratch), expected);
    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
    for (const Letters &each : kMemories)
        QCOMPARE(memory(each.simMemory), before[each.simMemory]);
}

void TestReaderCheck::replyTailsOnAPacedLine_data()
{
    // What the reader sends after a reply has ended goes on arriving at 9600 baud after the
    // check has moved on, and emptying the buffer before the next command catches only what has
    // come: none of it may be taken for the answers that follow, least of all for the scratch
    // area's original bytes.
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("setAside");

    constexpr int kCarriageReturnAt = 5;
    QByteArray internal(static_cast<int>(ReaderSim::kDumpLength),
                        static_cast<char>(ReaderSim::kBlank));
    internal[kCarriageReturnAt] = '\r';
    QTest::newRow("a carriage return in the internal memory's dump")
        << '+' << internal << QStringLiteral("eeprom") << QStringLiteral("dump")
        << QStringLiteral("5 bytes, ended by a carriage return; ")
        << static_cast<int>(ReaderSim::kDumpLength) - kCarriageReturnAt - 1;
    QTest::newRow("a carriage return after a whole dump")
        << '-' << QByteArray(static_cast<int>(ReaderSim::kDumpLength), 'A') + '\r'
        << QStringLiteral("8bit") << QStringLiteral("dump")
        << QStringLiteral("256 bytes, the most a dump brings; ") << 1;
    const QByteArray longName = QByteArray("A READER WHOSE NAME IS TOO LONG");
    QTest::newRow("an identification longer than the most it may be")
        << 'V' << longName + '\r' << QStringLiteral("reader") << QStringLiteral("identification")
        << QStringLiteral("\"%1\", 20 characters with no carriage return")
               .arg(QString::fromLatin1(longName.left(kLongestIdentification)))
        << static_cast<int>(longName.size()) - kLongestIdentification + 1;
}

void TestReaderCheck::replyTailsOnAPacedLine()
{
    QFETCH(char, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, suite);
    QFETCH(QString, check);
    QFETCH(QString, ending);
    QFETCH(int, setAside);

    ReaderSim::Options options;
    options.baud = kBaud;
    startReader(Reader::Normal, options);
    const std::string answer = reply.toStdString();
    sim_->setResponder([command, answer](const std::string &received) -> std::optional<SimReply> {
        if (received.front() == command)
            return SimReply::bytes(answer);
        return std::nullopt;
    });
    constexpr int kCardArea = 100;
    QByteArray card = memory(Memory::Card8);
    card.replace(kCardArea, kDefaultLength, QByteArray("ABCDEFGHIJKLMNOP"));
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(card));

    const Outcome outcome = runProgram({u"--check-reader"_s, u"--device"_s, u"8bit"_s,
                                        u"--scratch"_s, QString::number(kCardArea)});
    QCOMPARE(memory(Memory::Card8), card);
    QByteArray found;
    const QByteArray start = lineStart(QStringLiteral("PASS"), suite, check).toUtf8();
    for (const QByteArray &line : outcome.out.split('\n')) {
        if (line.startsWith(start))
            found = line.mid(start.size());
    }
    QVERIFY2(found.startsWith(ending.toUtf8()), outcome.out.constData());
    QVERIFY2(
        found.endsWith(QStringLiteral("; then %1 more %2 came, set aside")
                           .arg(setAside)
                           .arg(setAside == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
                           .toUtf8()),
        outcome.out.constData());
    // Every read after it had its own status and byte.
    QVERIFY2(!outcome.out.contains("statuses"), outcome.out.constData());
    QCOMPARE(outcome.exitCode, kSuccess);
}

void TestReaderCheck::scratchFails_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");
    // What the reader received after the scratch area's original bytes were read.
    QTest::addColumn<QByteArray>("received");

    const int faultAddress = kScratchFrom + kFaultAt;
    const QByteArray original =
        filling(Memory::Card16, ReaderSim::kCard16Size).mid(kScratchFrom, kScratchLength);
    const QByteArray written = pattern(kScratchLength);
    // Only the bytes written so far go back.
    QTest::newRow("a write refused")
        << true
        << QStringLiteral("FAIL  16bit   scratch         Error writing to card: The reader sent "
                          "status code 2. Stopped at address %1 of the 16bit memory")
               .arg(faultAddress)
        << ImageBytes::writes('w', kScratchFrom, written.left(kFaultAt + 1)) +
               ImageBytes::writes('w', kScratchFrom, original.left(kFaultAt + 1)) +
               ImageBytes::reads('r', kScratchFrom, kFaultAt + 1);
    QTest::newRow("a write taken but not kept")
        << false
        << QStringLiteral("FAIL  16bit   scratch         address %1: 0xAA written, 0x%2 read "
                          "back; 1 of %3 bytes differ\n")
               .arg(faultAddress)
               .arg(QString::fromLatin1(original.mid(kFaultAt, 1).toHex().toUpper()))
               .arg(kScratchLength)
        << ImageBytes::writes('w', kScratchFrom, written) +
               ImageBytes::reads('r', kScratchFrom, kScratchLength) +
               ImageBytes::writes('w', kScratchFrom, original) +
               ImageBytes::reads('r', kScratchFrom, kScratchLength);
}

void TestReaderCheck::scratchFails()
{
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    QFETCH(QByteArray, received);

    startReader(Reader::Normal);
    fillMemories();
    const QByteArray before = memory(Memory::Card16);
    if (refused) {
        // The card's fourth write does not hold, and the reader says so.
        auto writes = std::make_shared<std::atomic<int>>(0);
        sim_->setWriteObserver([writes](Memory memory) {
            return memory != Memory::Card16 || (*writes)++ != kFaultAt;
        });
    } else {
        // The reader says written, and the byte stays as it was.
        const std::string lost = QByteArray(ImageBytes::writes('w', kScratchFrom + kFaultAt,
                                                               pattern(kFaultAt + 1).right(1)))
                                     .toStdString();
        sim_->setResponder([lost](const std::string &command) -> std::optional<SimReply> {
            if (command == lost)
                return SimReply::bytes(std::string(1, ReaderSim::kGood));
            return std::nullopt;
        });
    }

    const Outcome outcome =
        runProgram({u"--check-reader"_s, u"--device"_s, u"16bit"_s, u"--scratch"_s,
                    QString::number(kScratchFrom), u"--length"_s, QString::number(kScratchLength)});
    QCOMPARE(outcome.exitCode, kFailure);
    QVERIFY2(outcome.out.contains(reason.toUtf8()), outcome.out.constData());
    QVERIFY2(outcome.out.contains("\nPASS  16bit   restore         "), outcome.out.constData());
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
    QCOMPARE(QByteArray::fromStdString(sim_->received()),
             dumpsAndReads() + ImageBytes::reads('r', kScratchFrom, kScratchLength) + received);
    QCOMPARE(memory(Memory::Card16), before);
}

void TestReaderCheck::restoreFails()
{
    // Served under a name with a space and a quote, which the command to put the bytes back
    // must quote for the shell.
    ReaderSim::Options options;
    options.linkPath = dir_->filePath(QStringLiteral("reader's port 1")).toStdString();
    startReader(Reader::Normal, options);
    fillMemories();
    const QByteArray before = memory(Memory::Card16);
    const QByteArray original = before.mid(kScratchFrom, kScratchLength);
    // The pattern goes in; then the reader refuses every write.
    auto writes = std::make_shared<std::atomic<int>>(0);
    sim_->setResponder([writes](const std::string &command) -> std::optional<SimReply> {
        if (command.front() == 'w' && (*writes)++ >= kScratchLength)
            return SimReply::bytes(std::string(1, ReaderSim::kWriteFailed));
        return std::nullopt;
    });

    const Outcome outcome =
        runProgram({u"--check-reader"_s, u"--device"_s, u"16bit"_s, u"--scratch"_s,
                    QString::number(kScratchFrom), u"--length"_s, QString::number(kScratchLength)});
    QCOMPARE(outcome.exitCode, kFailure);
    QVERIFY2(outcome.out.contains("\nFAIL  16bit   restore         the original bytes are not "
                                  "back: "),
             outcome.out.constData());
    QCOMPARE(memory(Memory::Card16).mid(kScratchFrom, kScratchLength), pattern(kScratchLength));

    // Sixteen bytes a line, each line with its first address.
    constexpr int kPerLine = 16;
    const QString hex = QString::fromLatin1(original.toHex(' ').toUpper());
    const QString port = QString::fromStdString(sim_->devicePath());
    const QString err = QString::fromUtf8(outcome.err);
    QCOMPARE(err,
             QStringLiteral("zem-cardtest: THE 16bit MEMORY DOES NOT HOLD ITS ORIGINAL BYTES: the "
                            "check wrote its pattern from address %1 on and could not put them "
                            "all back. They were, by decimal address:\n"
                            "  %1: %2\n"
                            "  %3: %4\n"
                            "zem-cardtest: to put them back: zem-cardtest --port1 '%5' --port 1 "
                            "--device 16bit --write-hex %1 '%6'\n")
                 .arg(kScratchFrom)
                 .arg(QString::fromLatin1(original.left(kPerLine).toHex(' ').toUpper()))
                 .arg(kScratchFrom + kPerLine)
                 .arg(QString::fromLatin1(original.mid(kPerLine).toHex(' ').toUpper()))
                 .arg(QString(port).replace(QStringLiteral("'"), QStringLiteral("'\\''")), hex));

    // The command as printed, run by the shell, with the reader taking writes again.
    sim_->setResponder({});
    const QString command = err.section(QStringLiteral("to put them back: "), 1).trimmed();
    const Outcome restored = HeadlessProcess::run(
        QStringLiteral("/bin/sh"), {u"-c"_s, QStringLiteral("PATH=\"$0:$PATH\"; ") + command,
                                    QFileInfo(QStringLiteral(ZEM_CARDTEST_PATH)).absolutePath()});
    QVERIFY2(restored.exitCode == kSuccess, restored.err.constData());
    QCOMPARE(memory(Memory::Card16), before);
}

void TestReaderCheck::stopThenRestoreFails_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGHUP, the terminal gone") << int(SIGHUP);
}

void TestReaderCheck::stopThenRestoreFails()
{
    // A stop while the pattern goes in, and from the write after the one it came at on, the
    // reader refuses every write: the bytes left off the card outweigh the stop.
    QFETCH(int, signalNumber);
    startReader(Reader::Normal);
    fillMemories();
    const QByteArray before = memory(Memory::Card16);
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto writes = std::make_shared<std::atomic<int>>(0);
    sim_->setResponder(
        [pid, writes, signalNumber](const std::string &command) -> std::optional<SimReply> {
            if (command.front() != 'w')
                return std::nullopt;
            const int write = ++*writes;
            if (write == kStopAtCommand)
                signalProgram(*pid, signalNumber);
            if (write > kStopAtCommand)
                return SimReply::bytes(std::string(1, ReaderSim::kWriteFailed));
            return std::nullopt;
        });
    QProcess process;
    StopSignals::start(
        process, QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces({u"--port1"_s, kSim, u"--check-reader"_s, u"--device"_s, u"16bit"_s,
                    u"--scratch"_s, QString::number(kScratchFrom), u"--length"_s,
                    QString::number(kScratchLength), u"--report"_s, kReport}));
    QVERIFY(process.waitForStarted());
    pid->store(pid_t(process.processId()));
    QVERIFY(process.waitForFinished(int(kStopTimeout.count())));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), kFailure);

    // The pattern's writes that went, each of which the original bytes are owed for.
    const std::vector<std::string> commands = sim_->commands();
    const int patternWrites =
        int(std::count_if(commands.begin(), commands.end(),
                          [](const std::string &command) { return command.front() == 'w'; })) /
        2;
    QVERIFY2(patternWrites >= kStopAtCommand && patternWrites < kScratchLength,
             qPrintable(QString::number(patternWrites)));
    const QByteArray owed = before.mid(kScratchFrom, patternWrites);
    const QString hex = QString::fromLatin1(owed.toHex(' ').toUpper());
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("zem-cardtest: stopping: the 16bit memory's scratch area gets its "
                            "original bytes back first\n"
                            "zem-cardtest: THE 16bit MEMORY DOES NOT HOLD ITS ORIGINAL BYTES: the "
                            "check wrote its pattern from address %1 on and could not put them "
                            "all back. They were, by decimal address:\n"
                            "  %1: %2\n"
                            "zem-cardtest: to put them back: zem-cardtest --port1 %3 --port 1 "
                            "--device 16bit --write-hex %1 '%2'\n"
                            "zem-cardtest: stopped by %4; %5 was not written\n")
                 .arg(kScratchFrom)
                 .arg(hex, QString::fromStdString(sim_->devicePath()),
                      StopSignals::name(signalNumber), report_));
    QVERIFY(!QFileInfo::exists(report_));
    // The pattern's first bytes are in, as the text says.
    QCOMPARE(memory(Memory::Card16).mid(kScratchFrom, kStopAtCommand), pattern(kStopAtCommand));
}

void TestReaderCheck::stopped_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("reportBefore");
    // Sent as the original bytes begin to go back; 0: none.
    QTest::addColumn<int>("secondSignal");

    QTest::newRow("Ctrl-C during the dumps and reads, over a report")
        << int(SIGINT) << Stage::DumpsAndReads << true << 0;
    QTest::newRow("Ctrl-C while the scratch area's bytes are read")
        << int(SIGINT) << Stage::Original << false << 0;
    QTest::newRow("Ctrl-C while the pattern goes in")
        << int(SIGINT) << Stage::Pattern << false << 0;
    QTest::newRow("SIGTERM while the pattern goes in, over a report")
        << int(SIGTERM) << Stage::Pattern << true << 0;
    QTest::newRow("Ctrl-C while the pattern is read back")
        << int(SIGINT) << Stage::ReadBack << false << 0;
    QTest::newRow("Ctrl-C, then SIGTERM while the bytes go back")
        << int(SIGINT) << Stage::Pattern << false << int(SIGTERM);
    QTest::newRow("SIGHUP while the pattern goes in, over a report")
        << int(SIGHUP) << Stage::Pattern << true << 0;
    QTest::newRow("SIGHUP while the pattern is read back")
        << int(SIGHUP) << Stage::ReadBack << false << 0;
    QTest::newRow("SIGHUP during the dumps and reads")
        << int(SIGHUP) << Stage::DumpsAndReads << false << 0;
    QTest::newRow("SIGQUIT while the pattern goes in, over a report")
        << int(SIGQUIT) << Stage::Pattern << true << 0;
    QTest::newRow("SIGHUP, then SIGQUIT while the bytes go back")
        << int(SIGHUP) << Stage::Pattern << false << int(SIGQUIT);
}

void TestReaderCheck::stopped()
{
    QFETCH(int, signalNumber);
    QFETCH(Stage, stage);
    QFETCH(bool, reportBefore);
    QFETCH(int, secondSignal);

    ReaderSim::Options options;
    options.replyDelay = kSlowReply;
    startReader(Reader::Normal, options);
    fillMemories();
    const QByteArray before = memory(Memory::Card16);
    const QByteArray original = before.mid(kScratchFrom, kLongScratchLength);
    const QByteArray oldReport("<testsuites name=\"yesterday's\"/>");
    if (reportBefore)
        QVERIFY(FileContent::write(report_, oldReport));

    // The scratch area's commands, told from the reads of address 0 on by their address.
    const auto isScratchRead = [](const std::string &command) {
        return addressOf(command, 'r') >= kScratchFrom;
    };
    const auto isWrite = [](const std::string &command) {
        return command.front() == 'w';
    };
    // Sent from the reader's side as the command comes in, so that it lands where it is meant:
    // the how-manieth of which commands.
    std::function<bool(const std::string &)> counted = [](const std::string &) {
        return true;
    };
    int stopAt = kStopAtCommand;
    switch (stage) {
    case Stage::DumpsAndReads:
        break;
    case Stage::Original:
        counted = isScratchRead;
        break;
    case Stage::Pattern:
        counted = isWrite;
        break;
    case Stage::ReadBack:
        counted = isScratchRead;
        stopAt = kLongScratchLength + kStopAtCommand;
        break;
    }
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto seen = std::make_shared<std::atomic<int>>(0);
    auto stopSent = std::make_shared<std::atomic<bool>>(false);
    auto secondSent = std::make_shared<std::atomic<bool>>(false);
    sim_->setCommandObserver([=](const std::string &command) {
        if (counted(command) && ++*seen == stopAt) {
            signalProgram(*pid, signalNumber);
            *stopSent = true;
        } else if (secondSignal != 0 && *stopSent && addressOf(command, 'w') == kScratchFrom) {
            // The first write back: to where the pattern began.
            signalProgram(*pid, secondSignal);
            *secondSent = true;
        }
    });
    QProcess process;
    StopSignals::start(
        process, QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces({u"--port1"_s, kSim, u"--check-reader"_s, u"--device"_s, u"16bit"_s,
                    u"--scratch"_s, QString::number(kScratchFrom), u"--length"_s,
                    QString::number(kLongScratchLength), u"--report"_s, kReport}));
    QVERIFY(process.waitForStarted());
    pid->store(pid_t(process.processId()));
    QVERIFY(process.waitForFinished(int(kStopTimeout.count())));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    QCOMPARE(bool(*secondSent), secondSignal != 0);

    // Once the pattern may be in, the stop waits for the original bytes.
    const bool written = stage == Stage::Pattern || stage == Stage::ReadBack;
    const QString name = StopSignals::name(signalNumber);
    const QString restoring = QStringLiteral("zem-cardtest: stopping: the 16bit memory's scratch "
                                             "area gets its original bytes back first\n");
    QCOMPARE(
        QString::fromUtf8(process.readAllStandardError()),
        (written ? restoring : QString()) +
            QStringLiteral("zem-cardtest: stopped by %1; %2 was not written\n").arg(name, report_));
    QVERIFY(!process.readAllStandardOutput().contains("checks:"));

    const QByteArray received = QByteArray::fromStdString(sim_->received());
    const std::vector<std::string> commands = sim_->commands();
    const int writes = int(std::count_if(commands.begin(), commands.end(), isWrite));
    const int scratchReads = int(std::count_if(commands.begin(), commands.end(), isScratchRead));
    const QByteArray start = dumpsAndReads();
    if (!written) {
        // Up to the stop, and nothing written.
        QCOMPARE(writes, 0);
        QVERIFY2(
            (start + ImageBytes::reads('r', kScratchFrom, kLongScratchLength)).startsWith(received),
            received.constData());
        QVERIFY2(stage == Stage::DumpsAndReads ? start.startsWith(received)
                                               : scratchReads >= kStopAtCommand,
                 received.constData());
    } else {
        // The pattern's writes up to the stop and its reads back, if any; then the bytes that
        // were there, and only those, each read back.
        const int patternWrites = writes / 2;
        const int readBack = scratchReads - kLongScratchLength - patternWrites;
        if (stage == Stage::Pattern) {
            QVERIFY2(patternWrites >= kStopAtCommand && patternWrites < kLongScratchLength,
                     qPrintable(QString::number(patternWrites)));
        } else {
            QCOMPARE(patternWrites, kLongScratchLength);
            QVERIFY2(readBack >= kStopAtCommand && readBack < kLongScratchLength,
                     qPrintable(QString::number(readBack)));
        }
        QCOMPARE(received, start + ImageBytes::reads('r', kScratchFrom, kLongScratchLength) +
                               ImageBytes::writes('w', kScratchFrom, pattern(patternWrites)) +
                               ImageBytes::reads('r', kScratchFrom, readBack) +
                               ImageBytes::writes('w', kScratchFrom, original.left(patternWrites)) +
                               ImageBytes::reads('r', kScratchFrom, patternWrites));
    }
    QCOMPARE(memory(Memory::Card16), before);
    QCOMPARE(QFileInfo::exists(report_), reportBefore);
    if (reportBefore)
        QCOMPARE(FileContent::read(report_), oldReport);
    // No half-written report is left beside it either.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             reportBefore ? QStringList{u"report.xml"_s} : QStringList());
}

void TestReaderCheck::stopAfterTheReportsLastByte_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestReaderCheck::stopAfterTheReportsLastByte()
{
    // The stop comes once the whole report is on the disk, before it takes its name: nothing is
    // left for it to interrupt, so the report is kept, and the stop is still the run's end.
    QFETCH(int, signalNumber);
    startReader(Reader::Normal);
    const QByteArray oldReport("<testsuites name=\"yesterday's\"/>");
    QVERIFY(FileContent::write(report_, oldReport));
    QProcess process;
    StopSignals::start(
        process, QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces({u"--port1"_s, kSim, u"--check-reader"_s, u"--report"_s, kReport}),
        StopSignals::raisingAtFsync(signalNumber));
    QVERIFY2(process.waitForFinished(int(HeadlessProcess::kLongestRun.count())),
             "the check did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("zem-cardtest: stopped by %1; %2 was written\n")
                 .arg(StopSignals::name(signalNumber), report_));
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    // The whole check ran and said so, and the report is the new one, whole.
    QVERIFY(process.readAllStandardOutput().contains("8 checks: 8 passed"));
    const Report report = readReport(FileContent::read(report_));
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.all,
             QStringLiteral("%1 tests, 0 failures, 0 skipped").arg(kChecksWithoutScratch));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{u"report.xml"_s});
}

void TestReaderCheck::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errHas");

    const QStringList check{u"--check-reader"_s};
    QTest::newRow("scratch without the check")
        << QStringList{u"--scratch"_s, u"5"_s} << "Option 'scratch' goes with --check-reader.";
    QTest::newRow("require-card without the check")
        << QStringList{u"--require-card"_s} << "Option 'require-card' goes with --check-reader.";
    QTest::newRow("report without the check")
        << QStringList{u"--report"_s, kReport} << "Option 'report' goes with --check-reader.";
    QTest::newRow("length without scratch")
        << check + QStringList{u"--length"_s, u"4"_s}
        << "Option 'length' goes with --scratch in a reader check.";
    QTest::newRow("device without scratch")
        << check + QStringList{u"--device"_s, u"16bit"_s}
        << "Option 'device' goes with --scratch in a reader check";
    QTest::newRow("scratch beyond the 8-bit card, every memory")
        << check + QStringList{u"--scratch"_s, u"300"_s}
        << "The scratch area does not fit: the address 300 is beyond the 8bit memory's last "
           "address, 255. Give --device to write in one memory only.";
    QTest::newRow("scratch beyond the 8-bit card, that card")
        << check + QStringList{u"--scratch"_s, u"300"_s, u"--device"_s, u"8bit"_s}
        << "The scratch area does not fit: the address 300 is beyond the 8bit memory's last "
           "address, 255.\n";
    QTest::newRow("scratch running past the 8-bit card's end")
        << check + QStringList{u"--scratch"_s, u"250"_s, u"--length"_s, u"7"_s}
        << "7 bytes from address 250 go beyond the 8bit memory's last address, 255";
    QTest::newRow("scratch running past the highest address")
        << check + QStringList{u"--scratch"_s, u"32760"_s,    u"--length"_s,
                               u"9"_s,         u"--device"_s, u"16bit"_s}
        << "9 bytes from address 32760 go beyond the 16bit memory's last address, 32767";
    QTest::newRow("scratch not a number")
        << check + QStringList{u"--scratch"_s, u"x"_s}
        << "Option 'scratch' takes an address from 0 to 32767, not 'x'.";
    QTest::newRow("length 0") << check + QStringList{u"--scratch"_s, u"5"_s, u"--length"_s, u"0"_s}
                              << "Option 'length' takes a number of bytes from 1 to 32768, not "
                                 "'0'.";
    QTest::newRow("hex") << check + QStringList{u"--hex"_s}
                         << "Option 'hex' does not go with --check-reader.";
    QTest::newRow("raw") << check + QStringList{u"--raw"_s}
                         << "Option 'raw' does not go with --check-reader.";
    QTest::newRow("from") << check + QStringList{u"--from"_s, u"3"_s} << "Option 'from' goes with";
    QTest::newRow("progress") << check + QStringList{u"--progress"_s}
                              << "Option 'progress' goes with";
    QTest::newRow("with a dump") << check + QStringList{u"--dump"_s} << "Give only one of";
    QTest::newRow("report without a name")
        << check + QStringList{u"--report"_s, u""_s} << "Option 'report' needs a file.";
}

void TestReaderCheck::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errHas);

    startReader(Reader::Normal);
    const Outcome outcome = runProgram(arguments);
    QCOMPARE(outcome.exitCode, kUsageError);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(err.contains(errHas), qPrintable(err));
    QVERIFY(sim_->received().empty());
    QVERIFY(!QFileInfo::exists(report_));
}

void TestReaderCheck::traceFile()
{
    startReader(Reader::Normal);
    const QString trace = dir_->filePath(QStringLiteral("trace.txt"));
    const Outcome outcome = runProgram({u"--check-reader"_s, u"--trace-file"_s, trace});
    QCOMPARE(outcome.exitCode, kSuccess);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());

    QStringList sent;
    const QStringList traced = lines(FileContent::read(trace));
    static const QRegularExpression command(QStringLiteral("->  (.*)<CR>$"));
    for (const QString &line : traced) {
        const QRegularExpressionMatch match = command.match(line);
        if (match.hasMatch())
            sent << match.captured(1) + QLatin1Char('\r');
    }
    QVERIFY2(!traced.isEmpty() &&
                 traced.constFirst().startsWith(QStringLiteral("--- check reader")),
             qPrintable(traced.join(QLatin1Char('\n'))));
    QCOMPARE(sent.join(QString()).toLatin1(), dumpsAndReads());
    QVERIFY(traced.constLast().endsWith(QStringLiteral("close")));
}

void TestReaderCheck::replyTimes_data()
{
    QTest::addColumn<QString>("kind");
    // How many times are taken; how many bytes go on the line in a time: the command's, as the
    // reader takes it in, and the answer's up to the one timed.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytes");

    // Ten reads of each memory and five of the scratch area: its bytes, the pattern read back,
    // the original bytes read back.
    const int reads = 3 * kReadCount + 3 * kTimedLength;
    const int read = int(ImageBytes::reads('r', kScratchFrom, 1).size());
    const int write = int(ImageBytes::writes('w', kScratchFrom, "A").size());
    const int identification = int(ReaderSim::Options().identification.size()) + 1;
    QTest::newRow("identify, to its carriage return")
        << "identify" << 1 << int(kIdentify.size()) + identification;
    QTest::newRow("read status") << "read status" << reads << read + 1;
    QTest::newRow("read data, after its status") << "read data" << reads << read + 2;
    QTest::newRow("write status") << "write status" << 2 * kTimedLength << write + 1;
    QTest::newRow("dump first byte")
        << "dump first byte" << 3 << int(dumpCommand(Memory::Card8).size()) + 1;
}

void TestReaderCheck::replyTimes()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, bytes);

    if (!timed_) {
        ReaderSim::Options options;
        options.replyJitter = kJitter;
        options.seed = kSeed;
        options.baud = kBaud;
        startReader(Reader::Normal, options);
        const Outcome outcome =
            runProgram({u"--check-reader"_s, u"--device"_s, u"16bit"_s, u"--scratch"_s,
                        QString::number(kScratchFrom), u"--length"_s, QString::number(kTimedLength),
                        u"--report"_s, kReport});
        QVERIFY2(outcome.exitCode == kSuccess, outcome.out.constData());
        const Report report = readReport(FileContent::read(report_));
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        timed_ = report.suiteProperties;
    }
    const auto figure = [&](const char *name) {
        return timed_->value(kind + QLatin1Char(' ') + QLatin1String(name)).toDouble();
    };
    using Ms = std::chrono::duration<double, std::milli>;
    const double lowest = Ms(kJitter.min + bytes * kByteTime).count();
    const double highest = Ms(kJitter.max + bytes * kByteTime + kSchedulingMargin).count();
    const QString shown = QStringLiteral("min %1, median %2, p95 %3, max %4 ms; allowed %5 to %6")
                              .arg(figure("min ms"))
                              .arg(figure("median ms"))
                              .arg(figure("p95 ms"))
                              .arg(figure("max ms"))
                              .arg(lowest)
                              .arg(highest);

    QCOMPARE(timed_->value(kind + QStringLiteral(" count")), QString::number(count));
    QCOMPARE(timed_->value(kind + QStringLiteral(" time-outs")), u"0"_s);
    // No answer comes before its delay and its bytes are over.
    QVERIFY2(figure("min ms") >= lowest, qPrintable(shown));
    QVERIFY2(figure("median ms") >= lowest && figure("median ms") <= highest, qPrintable(shown));
    QVERIFY2(figure("p95 ms") >= figure("median ms") && figure("p95 ms") <= highest,
             qPrintable(shown));
}

QTEST_GUILESS_MAIN(TestReaderCheck)
#include "tst_readercheck.moc"
