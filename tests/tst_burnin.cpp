// The burn-in as a user runs it: the program with --check-reader and --repeat or --for against
// the emulator, served from this process or run as the emulator program with its faults. What
// it prints round by round and at the end, its report, its log against its trace, its picture
// read back from the file, a stop in the middle, and its usage errors.

#include "burninfiles.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "junitschema.h"
#include "programrun.h"
#include "readersim.h"
#include "stopsignals.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <memory>

using Memory = ReaderSim::Memory;
using Outcome = HeadlessProcess::Outcome;
using namespace BurnInFiles;

namespace {

using namespace ProgramRun;

// A program that ends for a signal exits with this and the signal's number.
constexpr int kSignalBase = 128;
// For a program or the emulator to end, once stopped or done: seconds on a loaded machine.
constexpr std::chrono::milliseconds kProcessTimeout{30000};
// One identification, then a dump and a read for each of the three memories: 1 + 3 * 2 = 7. A run
// with a scratch area makes more checks than this.
constexpr int kChecksARound = 7;
// The kinds of reply the figures are kept by, as the report names them.
const QStringList kKinds{QStringLiteral("identify"), QStringLiteral("read status"),
                         QStringLiteral("read data"), QStringLiteral("write status"),
                         QStringLiteral("dump first byte")};
// These three stand for paths in the test's own directory, which is not known until init() has
// made it; withPlaces() puts the paths in.
const QString kReport = QStringLiteral("{report}");
const QString kLog = QStringLiteral("{log}");
const QString kTrace = QStringLiteral("{trace}");
// The emulator program's faults: the same commands dropped in every run, a few in a few rounds.
const QString kFailRate = QStringLiteral("0.03");
// Fixed, so that each run draws the same faults. A change to the seed, the rate or the number of
// rounds changes the draw, which must still drop at least one command.
const QString kSeed = QStringLiteral("20261220");
constexpr int kFaultRounds = 4;
// A scratch area in the 16-bit card, past the 8-bit card's end, and the write of round two that
// a stop comes at.
constexpr int kScratchFrom = 300;
// With kScratchFrom this covers addresses 300 to 307.
constexpr int kScratchLength = 8;
// Counted from the start of round two, among the pattern's eight writes, so the stop finds the
// area partly overwritten.
constexpr int kStopAtWrite = 3;

// Called from the emulator's command observer while the test waits for the program, hence the
// atomic pid.
void signalProgram(const std::atomic<pid_t> &pid, int signalNumber)
{
    // The pid is 0 until the program has started, and kill() with 0 would signal the whole process
    // group, this test included.
    if (const pid_t program = pid.load(); program > 0)
        ::kill(program, signalNumber);
}

} // namespace

// Runs the real program once for each test or data row and judges it by its exit code, its two
// output streams and the files it leaves. Most tests serve the emulator from this process through
// sim_, which lets them read what it received, change its memory or make it misbehave. The test of
// the drawn faults starts the emulator program instead and leaves sim_ null. The arguments carry
// placeholders, which withPlaces() turns into paths just before the start.
class TestBurnIn : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundsThatPass();
    void failuresMatchTheEmulatorsCount();
    void forATime();
    void logMatchesTheTrace_data();
    void logMatchesTheTrace();
    void picture_data();
    void picture();
    void stopped_data();
    void stopped();
    void usage_data();
    void usage();

private:
    void startReader();
    QStringList withPlaces(QStringList arguments) const;
    Outcome runProgram(const QStringList &arguments);
    QString file(const QString &name) const { return dir_->filePath(name); }

    // Null until startReader(), and null throughout the test that runs the emulator as a program
    // of its own.
    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before each test function and again before each data row.
void TestBurnIn::init()
{
    // The old directory goes with its files when the pointer is replaced, so a test cannot read a
    // report or log left by the row before; usage() relies on this to find that no report was
    // made.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Runs after a failed test too, so no emulator with a responder or observer from one row is left
// for the next.
void TestBurnIn::cleanup()
{
    sim_.reset();
}

// Makes a new emulator each time, so responders, observers and memory contents have to be set
// after this call.
void TestBurnIn::startReader()
{
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
}

// Works on its own copy of the list and replaces placeholders within an argument too, so "{log}"
// becomes the directory's path followed by "/log.csv".
QStringList TestBurnIn::withPlaces(QStringList arguments) const
{
    for (QString &argument : arguments) {
        // With the emulator run as a program there is no sim_ to ask; that test passes the
        // device's path itself.
        if (sim_)
            argument.replace(kSimPlace, QString::fromStdString(sim_->devicePath()));
        argument.replace(kReport, file(QStringLiteral("report.xml")));
        argument.replace(kLog, file(QStringLiteral("log.csv")));
        argument.replace(kTrace, file(QStringLiteral("trace.txt")));
    }
    return arguments;
}

// startReader() comes first: without it the port's placeholder would reach the program as it
// stands.
Outcome TestBurnIn::runProgram(const QStringList &arguments)
{
    return HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces(QStringList{QStringLiteral("--port1"), kSimPlace} + arguments));
}

void TestBurnIn::roundsThatPass()
{
    startReader();
    const Outcome outcome =
        runProgram({QStringLiteral("--check-reader"), QStringLiteral("--repeat"),
                    QStringLiteral("3"), QStringLiteral("--report"), kReport});
    QVERIFY2(outcome.exitCode == kSuccess, outcome.err.constData());
    // Compares the whole byte stream, so an extra, missing or reordered command in any round fails
    // here.
    QCOMPARE(QByteArray::fromStdString(sim_->received()), roundCommands().repeated(3));

    const QStringList out = lines(outcome.out);
    QVERIFY2(out.value(0).contains(QLatin1String("open port")), qPrintable(out.value(0)));
    for (int round = 1; round <= 3; ++round) {
        const QRegularExpression line(
            QStringLiteral("^round %1 of 3  PASS  0 of %2 checks failed  slowest [0-9.]+ ms ")
                .arg(round)
                .arg(kChecksARound));
        QVERIFY2(line.match(out.value(round)).hasMatch(), qPrintable(out.value(round)));
    }
    // The opening and three round lines take indexes 0 to 3; the summary is all that follows.
    // Joining it with line feeds lets the patterns below anchor at the start of a row.
    const QString summary = out.mid(4).join(QLatin1Char('\n'));
    QVERIFY2(summary.contains(QLatin1String("3 rounds: 3 passed, 0 failed")), qPrintable(summary));
    QVERIFY2(
        QRegularExpression(QStringLiteral("\neeprom +read +3 +0 +0\n")).match(summary).hasMatch(),
        qPrintable(summary));
    // Ten reads of each memory a round: 10 * 3 memories * 3 rounds = 90.
    QVERIFY2(summary.contains(QRegularExpression(QStringLiteral("\nread status +90 "))),
             qPrintable(summary));

    const QByteArray xml = FileContent::read(file(QStringLiteral("report.xml")));
    QVERIFY2(JUnitSchema::violations(xml).isEmpty(),
             qPrintable(JUnitSchema::violations(xml).join(QLatin1Char('\n'))));
    // The seven checks are one case each, however many rounds ran, and the opening of the port is
    // the eighth.
    QCOMPARE(readReport(xml).cases.size(), kChecksARound + 1);
    QCOMPARE(readReport(xml).properties.value(QStringLiteral("rounds")), QStringLiteral("3"));
}

// Checks the program's figures against an independent count: the emulator program reports on
// stderr how many commands it got and how many it left unanswered, and the report, the log and the
// round lines must agree with it.
void TestBurnIn::failuresMatchTheEmulatorsCount()
{
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH),
              {QStringLiteral("--fail-rate"), kFailRate, QStringLiteral("--seed"), kSeed});
    QVERIFY2(sim.waitForStarted(int(kProcessTimeout.count())), qPrintable(sim.errorString()));
    QElapsedTimer waited;
    waited.start();
    // One wait may bring only part of a line, so it goes on until a whole one is there. Each wait
    // gets only the time that is left, which keeps the total within kProcessTimeout.
    while (!sim.canReadLine() && waited.elapsed() < kProcessTimeout.count())
        sim.waitForReadyRead(int(kProcessTimeout.count() - waited.elapsed()));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith(QLatin1Char('/')), "the emulator printed no line with its device");

    // Goes round runProgram(), which would name the port by the placeholder for an emulator in
    // this process.
    const Outcome outcome = HeadlessProcess::run(
        QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces({QStringLiteral("--port1"), device, QStringLiteral("--check-reader"),
                    QStringLiteral("--repeat"), QString::number(kFaultRounds),
                    QStringLiteral("--report"), kReport, QStringLiteral("--log"), kLog}));
    ::kill(static_cast<pid_t>(sim.processId()), SIGINT);
    QVERIFY2(sim.waitForFinished(int(kProcessTimeout.count())), "the emulator did not end");
    // Read only once the emulator has ended, so its closing line of counts is complete.
    const QString simErr = QString::fromLocal8Bit(sim.readAllStandardError());
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("faults: (\\d+) commands, (\\d+) not answered"))
            .match(simErr);
    QVERIFY2(counts.hasMatch(), qPrintable(simErr));
    const qulonglong commands = counts.captured(1).toULongLong();
    const qulonglong dropped = counts.captured(2).toULongLong();
    // Without a drop the comparisons below would be between zeros and prove nothing.
    QVERIFY2(dropped > 0, "the seed drew no fault: pick another");
    QCOMPARE(outcome.exitCode, kFailure);

    // Each command dropped is one time-out and one failed exchange of its kind; every command
    // the emulator knew is an exchange.
    const QMap<QString, QString> properties =
        readReport(FileContent::read(file(QStringLiteral("report.xml")))).properties;
    qulonglong timeOuts = 0;
    qulonglong failed = 0;
    qulonglong exchanges = 0;
    // A property missing from the report counts as 0 here, so a kind left out shows up as a sum
    // that is too small.
    for (const QString &name : kKinds) {
        timeOuts += properties.value(name + QStringLiteral(" time-outs")).toULongLong();
        failed += properties.value(name + QStringLiteral(" failed")).toULongLong();
        // A read is one command with two replies, its status and then its data byte. Counting both
        // would count the command twice: 30 reads a round would give 60 exchanges.
        if (name != QLatin1String("read data"))
            exchanges += properties.value(name + QStringLiteral(" exchanges")).toULongLong();
    }
    QCOMPARE(timeOuts, dropped);
    QCOMPARE(failed, dropped);
    QCOMPARE(exchanges, commands);
    qulonglong logged = 0;
    // Column 6 is "ending", as the header has it; the header row itself never equals "time-out",
    // so it needs no skipping.
    for (const QStringList &row : csvRows(FileContent::read(file(QStringLiteral("log.csv")))))
        if (row.value(6) == QLatin1String("time-out"))
            ++logged;
    QCOMPARE(logged, dropped);
    // The summary's table says the same, and the rounds that failed say so in their lines.
    const QStringList out = lines(outcome.out);
    const int failedRounds = properties.value(QStringLiteral("rounds failed")).toInt();
    QVERIFY(failedRounds >= 1);
    // Counts the FAIL lines, so a round reported as failed but printed as passed, or the reverse,
    // is caught.
    QCOMPARE(out.filter(QRegularExpression(
                            QStringLiteral("^round \\d+ of %1  FAIL  ").arg(kFaultRounds)))
                 .size(),
             failedRounds);
}

void TestBurnIn::forATime()
{
    startReader();
    constexpr std::chrono::seconds kFor(3);
    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome outcome = runProgram({QStringLiteral("--check-reader"), QStringLiteral("--for"),
                                        QStringLiteral("3s"), QStringLiteral("--log"), kLog});
    QVERIFY2(outcome.exitCode == kSuccess, outcome.err.constData());
    QVERIFY(std::chrono::milliseconds(elapsed.elapsed()) >= kFor);

    // Rounds start until the time is up, and none after it.
    QMap<int, double> roundStarts;
    // The rows after the header come in the order of the exchanges.
    for (const QStringList &row :
         csvRows(FileContent::read(file(QStringLiteral("log.csv")))).mid(1)) {
        // Only a round's first row is kept, and its seconds are taken as the round's start.
        if (!roundStarts.contains(row.value(0).toInt()))
            roundStarts.insert(row.value(0).toInt(), row.value(1).toDouble());
    }
    // With a single round the check of the last start would say nothing about when rounds stop
    // being started.
    QVERIFY(roundStarts.size() >= 2);
    // The map is ordered by round number, so last() is the start of the latest round. It may end
    // after three seconds but not start then.
    QVERIFY2(roundStarts.last() < double(kFor.count()),
             qPrintable(QString::number(roundStarts.last())));
    const QStringList roundLines =
        lines(outcome.out).filter(QRegularExpression(QStringLiteral("^round ")));
    QCOMPARE(roundLines.size(), roundStarts.size());
    QVERIFY2(roundLines.constLast().contains(QLatin1String("  0s left  PASS")),
             qPrintable(roundLines.constLast()));
    // Both places marked %1 take the same number, so with five rounds logged the text is "5
    // rounds: 5 passed, 0 failed".
    QVERIFY2(
        lines(outcome.out)
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("%1 rounds: %1 passed, 0 failed").arg(roundStarts.size())),
        outcome.out.constData());
}

void TestBurnIn::logMatchesTheTrace_data()
{
    QTest::addColumn<bool>("toStandardOutput");
    QTest::newRow("a file") << false;
    QTest::newRow("the standard output") << true;
}

// Lines up two records of one run: the trace shows commands and replies as they went over the
// line, the log has one row a reply. The scratch area is there so that writes are compared as well
// as reads and dumps.
void TestBurnIn::logMatchesTheTrace()
{
    QFETCH(bool, toStandardOutput);
    startReader();
    const Outcome outcome = runProgram(
        {QStringLiteral("--check-reader"), QStringLiteral("--repeat"), QStringLiteral("2"),
         QStringLiteral("--scratch"), QString::number(kScratchFrom), QStringLiteral("--length"),
         QString::number(kScratchLength), QStringLiteral("--device"), QStringLiteral("16bit"),
         QStringLiteral("--log"), toStandardOutput ? QStringLiteral("-") : kLog,
         QStringLiteral("--trace-file"), kTrace});
    QVERIFY2(outcome.exitCode == kSuccess, outcome.err.constData());
    // With the log on the standard output, what a person reads goes to stderr.
    const QByteArray csv =
        toStandardOutput ? outcome.out : FileContent::read(file(QStringLiteral("log.csv")));
    const QStringList roundLines = lines(toStandardOutput ? outcome.err : outcome.out)
                                       .filter(QRegularExpression(QStringLiteral("^round ")));
    QCOMPARE(roundLines.size(), 2);

    // The trace's commands and replies, in order.
    QList<QByteArray> traced;
    int replies = 0;
    // Captures the command without its carriage return, which the trace spells out as <CR>.
    static const QRegularExpression sent(QStringLiteral("->  (.*)<CR>$"));
    // A time-out counts as a reply here, as it has a row in the log too. Trace lines that fit
    // neither pattern are passed over.
    static const QRegularExpression replied(
        QStringLiteral("<-  .*  \\[(CR|character limit|time-out)\\]$"));
    for (const QString &line : lines(FileContent::read(file(QStringLiteral("trace.txt"))))) {
        if (const QRegularExpressionMatch match = sent.match(line); match.hasMatch())
            traced.append(match.captured(1).toLatin1());
        else if (replied.match(line).hasMatch())
            ++replies;
    }
    const QList<QStringList> rows = csvRows(csv);
    QCOMPARE(rows.value(0).join(QLatin1Char(',')),
             QStringLiteral("round,seconds,command,memory,address,reply_ms,ending"));
    // One row for every reply the trace shows, and the commands in the same order.
    QCOMPARE(rows.size() - 1, replies);
    // Index of the traced command that the next row must belong to.
    qsizetype next = 0;
    for (const QStringList &row : rows.mid(1)) {
        QCOMPARE(row.size(), 7);
        // The data byte's row has no command of its own: it belongs to the read whose status row
        // came just before.
        if (row.value(2) == QLatin1String("read data"))
            continue;
        // Names the first row that has no command left, and keeps at() below within the list.
        QVERIFY2(next < traced.size(), qPrintable(row.join(QLatin1Char(','))));
        const QByteArray expected = commandOfRow(row);
        // The row has no column for a written byte, so it can give only the command's beginning.
        // The carriage return cut off by the pattern is put back for the comparison. An empty
        // string begins every command, so it is refused first.
        QVERIFY2(!expected.isEmpty() && (traced.at(next) + '\r').startsWith(expected),
                 qPrintable(row.join(QLatin1Char(',')) + QStringLiteral(" for ") +
                            QString::fromLatin1(traced.at(next))));
        ++next;
    }
    // No command may be left over without a row.
    QCOMPARE(next, traced.size());
}

void TestBurnIn::picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("svg") << QStringLiteral("plot.svg");
    QTest::newRow("png") << QStringLiteral("plot.png");
}

void TestBurnIn::picture()
{
    QFETCH(QString, name);
    // Round two's fourth read of the 8-bit card is never answered: a time-out, a failed round.
    startReader();
    // The emulator is told to keep silent at one read, so the picture has a time-out to show as
    // well as ordinary replies.
    sim_->setResponder(unansweredRead(2));
    // Run as a script on a server runs it: no display, no platform named.
    const Outcome outcome =
        runProgram({QStringLiteral("--check-reader"), QStringLiteral("--repeat"),
                    QStringLiteral("3"), QStringLiteral("--plot"), file(name)});
    QCOMPARE(outcome.exitCode, kFailure);
    QVERIFY2(lines(outcome.out).value(2).startsWith(QLatin1String("round 2 of 3  FAIL  1 of")),
             outcome.out.constData());

    // The check needs to know which of the two formats to read; an empty result means nothing was
    // found wrong.
    const std::optional<QString> problem =
        pictureProblem(FileContent::read(file(name)), name.endsWith(QLatin1String(".png")));
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

void TestBurnIn::stopped_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// The signal is sent from within the emulator, at a counted write, so the stop comes at the same
// point of the run every time rather than after some delay.
void TestBurnIn::stopped()
{
    QFETCH(int, signalNumber);
    startReader();
    QByteArray original;
    // The letters a to h, one for each address, so that a byte put back at the wrong place shows.
    for (int i = 0; i < kScratchLength; ++i)
        original += char('a' + i);
    // The whole memory is copied, changed in eight places and set again; the rest keeps its
    // contents.
    std::vector<std::uint8_t> card16 = sim_->memory(Memory::Card16);
    for (int i = 0; i < kScratchLength; ++i)
        card16.at(std::size_t(kScratchFrom + i)) = std::uint8_t(original.at(i));
    sim_->setMemory(Memory::Card16, card16);
    // A few writes of the pattern into round two.
    const auto pid = std::make_shared<std::atomic<pid_t>>(0);
    // Shared with the observer, which the emulator holds until cleanup(): a failed check leaves
    // this function earlier, and local variables would be gone by then.
    const auto writes = std::make_shared<std::atomic<int>>(0);
    sim_->setCommandObserver([pid, writes, signalNumber](const std::string &command) {
        // Round one writes the area twice, the pattern and then the original bytes: 2 * 8 = 16.
        // The third write of round two is therefore the 19th. Testing for equality sends the
        // signal once, although the writes that restore the area go on counting.
        if (command.front() == 'w' && ++*writes == 2 * kScratchLength + kStopAtWrite)
            signalProgram(*pid, signalNumber);
    });
    QProcess process;
    // Started without waiting for its end, as the observer needs the process id while the program
    // runs.
    StopSignals::start(
        process, QStringLiteral(ZEM_CARDTEST_PATH),
        withPlaces({QStringLiteral("--port1"), kSimPlace, QStringLiteral("--check-reader"),
                    QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("--scratch"),
                    QString::number(kScratchFrom), QStringLiteral("--length"),
                    QString::number(kScratchLength), QStringLiteral("--device"),
                    QStringLiteral("16bit"), QStringLiteral("--report"), kReport,
                    QStringLiteral("--log"), kLog}));
    QVERIFY(process.waitForStarted(int(kProcessTimeout.count())));
    // The id is valid only once the program has started. It must be stored before the 19th write,
    // and a full round lies between.
    pid->store(static_cast<pid_t>(process.processId()));
    QVERIFY2(process.waitForFinished(int(kProcessTimeout.count())), "the program did not end");
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // 130 for SIGINT, 143 for SIGTERM. The program has to handle the signal and exit by itself; a
    // process killed by it would not return this code.
    QCOMPARE(process.exitCode(), kSignalBase + signalNumber);

    // The round under way ended with its scratch area put back, and no round came after it.
    QCOMPARE(ImageBytes::fromMemory(sim_->memory(Memory::Card16)).mid(kScratchFrom, kScratchLength),
             original);
    QVERIFY2(out.contains(QLatin1String("\nround 1 of 5  PASS  ")), qPrintable(out));
    // Round two may have a line or not; what matters is that the run went no further.
    QVERIFY2(!out.contains(QLatin1String("round 3 of 5")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("1 round: 1 passed, 0 failed")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("round 2 was stopped and is not counted")),
             qPrintable(out));
    QVERIFY2(err.contains(QLatin1String("scratch area gets its original bytes back first")),
             qPrintable(err));
    const QString report = file(QStringLiteral("report.xml"));
    QVERIFY2(err.contains(QStringLiteral("stopped by %1 in round 2; %2 was written")
                              .arg(StopSignals::name(signalNumber), report)),
             qPrintable(err));
    const QByteArray xml = FileContent::read(report);
    QVERIFY(JUnitSchema::violations(xml).isEmpty());
    // Round two had begun, but only completed rounds are counted.
    QCOMPARE(readReport(xml).properties.value(QStringLiteral("rounds")), QStringLiteral("1"));
    // The log holds every exchange made, the stopped round's until the stop, in whole rows.
    const QByteArray log = FileContent::read(file(QStringLiteral("log.csv")));
    // A last row cut short by the stop would lack its line feed.
    QVERIFY(log.endsWith('\n'));
    QSet<QString> rounds;
    for (const QStringList &row : csvRows(log).mid(1)) {
        QCOMPARE(row.size(), 7);
        rounds.insert(row.value(0));
    }
    // Round two's rows must not be lost with its result, and a round three would show here even if
    // it printed nothing.
    QCOMPARE(rounds, QSet<QString>({QStringLiteral("1"), QStringLiteral("2")}));
}

void TestBurnIn::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errHas");

    const QStringList check{QStringLiteral("--check-reader")};
    const auto with = [&check](const QString &option, const QString &value) {
        return check + QStringList{option, value};
    };
    for (const char *option : {"repeat", "for", "log", "plot"}) {
        const QString name = QString::fromLatin1(option);
        // Each value is one the option could take, "3" serving as a file name for the log, so the
        // missing --check-reader is the only thing to complain about.
        const QString value = name == QLatin1String("for")    ? QStringLiteral("3s")
                              : name == QLatin1String("plot") ? QStringLiteral("a.svg")
                                                              : QStringLiteral("3");
        QTest::newRow(qPrintable(name + QStringLiteral(" without the check")))
            << QStringList{QStringLiteral("--") + name, value}
            << QStringLiteral("Option '%1' goes with --check-reader.").arg(name);
    }
    QTest::newRow("repeat and for")
        << with(QStringLiteral("--repeat"), QStringLiteral("3")) +
               QStringList{QStringLiteral("--for"), QStringLiteral("3s")}
        << QStringLiteral("Options 'repeat' and 'for' do not go together");
    // 0 and 100000001 lie just outside the two ends of the range; the others are not whole numbers
    // of rounds at all.
    for (const char *rounds : {"0", "-1", "x", "3.5", "100000001", ""})
        QTest::newRow(qPrintable(QStringLiteral("repeat '%1'").arg(QLatin1String(rounds))))
            << with(QStringLiteral("--repeat"), QString::fromLatin1(rounds))
            << QStringLiteral("Option 'repeat' takes a number of rounds from 1 to 100000000, not "
                              "'%1'.")
                   .arg(QLatin1String(rounds));
    // Wrong in different ways: "90" has no unit, "3d" an unknown one, "1h30m" two, "s" no number.
    // "8785h" is well formed and is refused for its size.
    for (const char *time : {"0s", "90", "3d", "1h30m", "s", "-5m", "8785h", ""})
        QTest::newRow(qPrintable(QStringLiteral("for '%1'").arg(QLatin1String(time))))
            << with(QStringLiteral("--for"), QString::fromLatin1(time))
            << QStringLiteral("Option 'for' takes a time such as 90s, 30m or 8h, not '%1'.")
                   .arg(QLatin1String(time));
    QTest::newRow("plot of another kind")
        << with(QStringLiteral("--plot"), QStringLiteral("run.pdf"))
        << QStringLiteral("Option 'plot' takes an .svg or .png file, not 'run.pdf'.");
    QTest::newRow("log without a name")
        << with(QStringLiteral("--log"), QString()) << QStringLiteral("Option 'log' needs a file.");
}

// A wrong command line must be refused before anything happens: nothing on the standard output,
// nothing sent to the reader and no file made.
void TestBurnIn::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errHas);
    // The port given is one that works, so the empty record of received bytes below shows that the
    // program held back, not that it had nothing to talk to.
    startReader();
    // A report asked for is not made either; it is asked for only where it may be.
    const bool checking = arguments.contains(QStringLiteral("--check-reader"));
    const Outcome outcome = runProgram(
        checking ? arguments + QStringList{QStringLiteral("--report"), kReport} : arguments);
    QCOMPARE(outcome.exitCode, kUsageError);
    QVERIFY(outcome.out.isEmpty());
    // The message is looked for within stderr, so more text may stand around it.
    QVERIFY2(QString::fromUtf8(outcome.err).contains(errHas), outcome.err.constData());
    QVERIFY(sim_->received().empty());
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("report.xml"))));
}

// The moc file is included below because the class with Q_OBJECT is defined in a .cpp file;
// without it the class's meta-object would be missing at link time.
QTEST_MAIN(TestBurnIn)
#include "tst_burnin.moc"
