// The reader check run round after round, driven here as a class against the emulator on a
// pseudo-terminal: the port opened once, a line a round, the summary, the report, and the counts
// of the failures the emulator drew; a run for a time that ends on time; the log's rows against
// what the reader received; the picture read back from its file; a stop in the middle.

#include "burninfiles.h"
#include "burninrun.h"
#include "imagebytes.h"
#include "junitschema.h"
#include "linktrace.h"
#include "programrun.h"
#include "readersim.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <unistd.h>

using Memory = ReaderSim::Memory;
using namespace BurnInFiles;

namespace {

using namespace ProgramRun;

// Every round without a scratch area: the identification, and each memory's dump and read.
constexpr int kChecksARound = 7;
// A run that ends for a signal returns this and the signal's number.
constexpr int kSignalBase = 128;
const QString kLogName = QStringLiteral("log.csv");
const QString kReportName = QStringLiteral("report.xml");
// A draw of the emulator's faults that drops a few commands in a few rounds: the seed is fixed,
// so the same commands are dropped in every run.
constexpr double kFailRate = 0.03;
constexpr std::uint64_t kSeed = 20261220;
constexpr int kFaultRounds = 4;
// A scratch area in the 16-bit card, past the 8-bit card's end, and the write of round two that
// a stop comes at.
constexpr int kScratchFrom = 300;
constexpr int kScratchLength = 8;
constexpr int kStopAtWrite = 3;

// Counts how often the link opened and closed the port.
class OpenCount : public LinkTrace
{
public:
    int opens = 0;
    int closes = 0;

    void operationStarted(const QString &) override {}
    void opened(CommPort, const QString &, const QString &error) override
    {
        opens += error.isEmpty() ? 1 : 0;
    }
    void sent(const QByteArray &) override {}
    void replied(const QByteArray &, End) override {}
    void setAside(const QByteArray &) override {}
    void stillSending() override {}
    void thrownAway(const QByteArray &) override {}
    void closed() override { ++closes; }
};

struct Run
{
    int status = -1;
    QStringList out;
    QString err;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBurnInRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundsThatPass();
    void failuresMatchWhatTheReaderDropped();
    void forATime();
    void logRowsAreTheExchanges();
    void picture_data();
    void picture();
    void portThatDoesNotOpen();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
    void lostLineEndsTheRun();
    void unrestoredAreaEndsTheRun();
    void roundLinesInPlace();

private:
    void startReader(ReaderSim::Options options = {});
    Run run(const CheckRequest &check, const BurnInRequest &burnIn, LinkTrace *trace = nullptr,
            ProgressMeter::Style style = ProgressMeter::Style::Lines);
    QString file(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The device behind "Comm Port 1": the emulator's line, once it has started.
    QString port1_;
    // The output as written, round lines drawn in place and all.
    QByteArray out_;
};

void TestBurnInRun::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestBurnInRun::cleanup()
{
    sim_.reset();
}

void TestBurnInRun::startReader(ReaderSim::Options options)
{
    sim_ = std::make_unique<ReaderSim>(options);
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    port1_ = QString::fromStdString(sim_->devicePath());
}

Run TestBurnInRun::run(const CheckRequest &check, const BurnInRequest &burnIn, LinkTrace *trace,
                       ProgressMeter::Style style)
{
    ReaderLink link;
    link.setDevice(CommPort::One, port1_);
    link.setDevice(CommPort::Two, kMissingDevice);
    BurnInRun burnInRun(link, trace);
    burnInRun.setRoundLines(style);
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    Run result;
    result.status = burnInRun.run(check, burnIn, file(kReportName), out, err);
    out_ = out.data();
    result.out = lines(out.data());
    result.err = QString::fromUtf8(err.data());
    return result;
}

void TestBurnInRun::roundsThatPass()
{
    startReader();
    OpenCount opens;
    BurnInRequest burnIn;
    burnIn.rounds = 3;
    const Run result = run(CheckRequest(), burnIn, &opens);
    QVERIFY2(result.status == kSuccess, qPrintable(result.err));
    QCOMPARE(opens.opens, 1);
    QCOMPARE(opens.closes, 1);
    QCOMPARE(QString::fromStdString(sim_->received()),
             QString::fromLatin1(roundCommands().repeated(3)));

    // The opening as a single check has it, then a line a round, then the summary.
    QVERIFY2(result.out.value(0).startsWith(QLatin1String("PASS  reader")) &&
                 result.out.value(0).contains(QLatin1String("open port")),
             qPrintable(result.out.value(0)));
    for (int round = 1; round <= 3; ++round) {
        const QRegularExpression line(
            QStringLiteral("^round %1 of 3  PASS  0 of %2 checks failed  slowest [0-9.]+ ms "
                           "\\((identify|read status|read data|dump first byte)\\)$")
                .arg(round)
                .arg(kChecksARound));
        QVERIFY2(line.match(result.out.value(round)).hasMatch(),
                 qPrintable(result.out.value(round)));
    }
    const QString summary = result.out.mid(4).join(QLatin1Char('\n'));
    QVERIFY2(summary.contains(QLatin1String("3 rounds: 3 passed, 0 failed")), qPrintable(summary));
    for (const QString &check :
         {QStringLiteral("identification"), QStringLiteral("dump"), QStringLiteral("read")}) {
        const QRegularExpression row(QStringLiteral("\n\\S+ +%1 +3 +0 +0\n").arg(check));
        QVERIFY2(row.match(summary).hasMatch(), qPrintable(check + QLatin1Char('\n') + summary));
    }
    // Three identifications, each memory's thirty reads, each with its data byte.
    QVERIFY2(QRegularExpression(QStringLiteral("\nidentify +3 .*\nread status +90 .*\nread data "
                                               "+90 "))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));

    const QByteArray xml = fileBytes(file(kReportName));
    QVERIFY2(JUnitSchema::violations(xml).isEmpty(),
             qPrintable(JUnitSchema::violations(xml).join(QLatin1Char('\n'))));
    const Report report = readReport(xml);
    QCOMPARE(report.cases.size(), kChecksARound + 1);
    for (auto it = report.cases.cbegin(); it != report.cases.cend(); ++it)
        QVERIFY2(it.value().isEmpty(), qPrintable(it.key() + QLatin1Char(' ') + it.value()));
    QCOMPARE(report.properties.value(QStringLiteral("rounds")), QStringLiteral("3"));
    QCOMPARE(report.properties.value(QStringLiteral("rounds failed")), QStringLiteral("0"));
    QCOMPARE(report.properties.value(QStringLiteral("dump: rounds passed")), QStringLiteral("3"));
    QCOMPARE(report.properties.value(QStringLiteral("read status count")), QStringLiteral("90"));
    QCOMPARE(report.properties.value(QStringLiteral("read status time-outs")), QStringLiteral("0"));
    QVERIFY(report.properties.contains(QStringLiteral("read status p99 ms")));
    QCOMPARE(report.properties.value(QStringLiteral("identification")),
             QStringLiteral("ZEM SIM READER 1.0"));
}

void TestBurnInRun::failuresMatchWhatTheReaderDropped()
{
    ReaderSim::Options options;
    options.faults.failRate = kFailRate;
    options.seed = kSeed;
    startReader(options);
    BurnInRequest burnIn;
    burnIn.rounds = kFaultRounds;
    burnIn.logFile = file(kLogName);
    const Run result = run(CheckRequest(), burnIn);
    const ReaderSim::FaultCounts faults = sim_->faultCounts();
    // The draw must drop something for the counts to mean anything.
    QVERIFY2(faults.dropped > 0, "the seed drew no fault: pick another");
    QCOMPARE(result.status, kFailure);

    // Each command dropped is a reply that never came: one time-out and one failed exchange, of
    // the command's own kind; every command the reader knew is an exchange.
    const Report report = readReport(fileBytes(file(kReportName)));
    std::uint64_t timeOuts = 0;
    std::uint64_t failed = 0;
    std::uint64_t exchanges = 0;
    for (const ReplyTimes::Kind kind : ReplyTimes::kKinds) {
        const QString name = ReplyTimes::name(kind);
        timeOuts += report.properties.value(name + QStringLiteral(" time-outs")).toULongLong();
        failed += report.properties.value(name + QStringLiteral(" failed")).toULongLong();
        if (kind != ReplyTimes::Kind::ReadData)
            exchanges += report.properties.value(name + QStringLiteral(" exchanges")).toULongLong();
    }
    QCOMPARE(timeOuts, faults.dropped);
    QCOMPARE(failed, faults.dropped);
    QCOMPARE(exchanges, faults.commands);

    qsizetype loggedTimeOuts = 0;
    for (const QStringList &row : csvRows(fileBytes(file(kLogName))))
        loggedTimeOuts += row.value(6) == QLatin1String("time-out") ? 1 : 0;
    QCOMPARE(std::uint64_t(loggedTimeOuts), faults.dropped);

    // A round with a drop in it failed, and says so in its line.
    const int failedRounds = report.properties.value(QStringLiteral("rounds failed")).toInt();
    QVERIFY(failedRounds >= 1 && std::uint64_t(failedRounds) <= faults.dropped);
    QCOMPARE(result.out
                 .filter(QRegularExpression(QStringLiteral("^round \\d+ of %1  FAIL  .*"
                                                           "time-outs?$")
                                                .arg(kFaultRounds)))
                 .size(),
             failedRounds);
    // The failed cases name the rounds they failed in.
    const QString summary = result.out.join(QLatin1Char('\n'));
    QVERIFY2(summary.contains(QStringLiteral("%1 rounds: %2 passed, %3 failed")
                                  .arg(kFaultRounds)
                                  .arg(kFaultRounds - failedRounds)
                                  .arg(failedRounds)),
             qPrintable(summary));
    bool named = false;
    for (const QString &message : report.cases) {
        if (message.isEmpty())
            continue;
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^failed in \\d+ of %1 rounds: \\d+ \\(.+\\)").arg(kFaultRounds))
                .match(message)
                .hasMatch(),
            qPrintable(message));
        named = true;
    }
    QVERIFY(named);
}

void TestBurnInRun::forATime()
{
    startReader();
    constexpr std::chrono::seconds kFor(3);
    BurnInRequest burnIn;
    burnIn.duration = kFor;
    burnIn.logFile = file(kLogName);
    QElapsedTimer elapsed;
    elapsed.start();
    const Run result = run(CheckRequest(), burnIn);
    const std::chrono::milliseconds took(elapsed.elapsed());
    QVERIFY2(result.status == kSuccess, qPrintable(result.err));
    QVERIFY(took >= kFor);

    // Rounds start until the time is up and none after it: the last round started before it,
    // and the run ended with it.
    QMap<int, double> roundStarts;
    const QList<QStringList> rows = csvRows(fileBytes(file(kLogName)));
    for (const QStringList &row : rows.mid(1)) {
        const int round = row.value(0).toInt();
        if (!roundStarts.contains(round))
            roundStarts.insert(round, row.value(1).toDouble());
    }
    QVERIFY(roundStarts.size() >= 2);
    QCOMPARE(roundStarts.lastKey(), int(roundStarts.size()));
    QVERIFY2(roundStarts.last() < double(kFor.count()),
             qPrintable(QString::number(roundStarts.last())));
    const QStringList roundLines = result.out.filter(QRegularExpression(QStringLiteral("^round ")));
    QCOMPARE(roundLines.size(), roundStarts.size());
    for (const QString &line : roundLines)
        QVERIFY2(QRegularExpression(QStringLiteral("^round \\d+  [0-3]s left  PASS  "))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
    QVERIFY2(roundLines.constLast().contains(QLatin1String("  0s left  ")),
             qPrintable(roundLines.constLast()));
}

void TestBurnInRun::logRowsAreTheExchanges()
{
    startReader();
    BurnInRequest burnIn;
    burnIn.rounds = 2;
    burnIn.logFile = file(kLogName);
    CheckRequest check;
    check.scratch = CheckRequest::Scratch{kScratchFrom, kScratchLength};
    check.scratchDevice = CommandSet::Device::Card16;
    const Run result = run(check, burnIn);
    QVERIFY2(result.status == kSuccess, qPrintable(result.err));

    const QList<QStringList> rows = csvRows(fileBytes(file(kLogName)));
    QCOMPARE(rows.value(0).join(QLatin1Char(',')),
             QStringLiteral("round,seconds,command,memory,address,reply_ms,ending"));
    const std::vector<std::string> commands = sim_->commands();
    std::size_t next = 0;
    double lastSeconds = 0;
    for (const QStringList &row : rows.mid(1)) {
        QCOMPARE(row.size(), 7);
        QCOMPARE(row.value(6), QStringLiteral("answer"));
        const double seconds = row.value(1).toDouble();
        QVERIFY(seconds >= lastSeconds);
        lastSeconds = seconds;
        QVERIFY(row.value(5).toDouble() > 0);
        if (row.value(2) == QLatin1String("read data"))
            continue;
        QVERIFY2(next < commands.size(), qPrintable(row.join(QLatin1Char(','))));
        const QByteArray expected = commandOfRow(row);
        const QByteArray command = QByteArray::fromStdString(commands.at(next++));
        QVERIFY2(!expected.isEmpty() && command.startsWith(expected),
                 qPrintable(row.join(QLatin1Char(',')) + QStringLiteral(" for ") +
                            QString::fromLatin1(command.toPercentEncoding())));
        QVERIFY(row.value(0) == QLatin1String("1") || row.value(0) == QLatin1String("2"));
    }
    QCOMPARE(next, commands.size());
}

void TestBurnInRun::picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("svg") << QStringLiteral("plot.svg");
    QTest::newRow("png") << QStringLiteral("plot.png");
}

void TestBurnInRun::picture()
{
    QFETCH(QString, name);
    // Round two's fourth read of the 8-bit card never answered: a time-out, a failed round.
    startReader();
    sim_->setResponder(unansweredRead(2));
    BurnInRequest burnIn;
    burnIn.rounds = 3;
    burnIn.plotFile = file(name);
    const Run result = run(CheckRequest(), burnIn);
    QCOMPARE(result.status, kFailure);
    QVERIFY2(result.out.value(2).startsWith(QLatin1String("round 2 of 3  FAIL  1 of")),
             qPrintable(result.out.value(2)));

    const std::optional<QString> problem =
        pictureProblem(fileBytes(file(name)), name.endsWith(QLatin1String(".png")));
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

void TestBurnInRun::portThatDoesNotOpen()
{
    port1_ = kMissingDevice;
    BurnInRequest burnIn;
    burnIn.rounds = 5;
    const Run result = run(CheckRequest(), burnIn);
    QCOMPARE(result.status, kFailure);
    // Its line, and nothing more: no round, no summary.
    QCOMPARE(result.out.size(), 1);
    QVERIFY2(result.out.value(0).startsWith(QLatin1String("FAIL  reader")),
             qPrintable(result.out.value(0)));
    const Report report = readReport(fileBytes(file(kReportName)));
    QCOMPARE(report.cases.size(), 1);
    QVERIFY(!report.cases.first().isEmpty());
    QCOMPARE(report.properties.value(QStringLiteral("rounds")), QStringLiteral("0"));
}

void TestBurnInRun::stopInTheMiddle_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestBurnInRun::stopInTheMiddle()
{
    QFETCH(int, signalNumber);
    startReader();
    QByteArray original;
    for (int i = 0; i < kScratchLength; ++i)
        original += char('a' + i);
    std::vector<std::uint8_t> card16 = sim_->memory(Memory::Card16);
    for (int i = 0; i < kScratchLength; ++i)
        card16.at(std::size_t(kScratchFrom + i)) = std::uint8_t(original.at(i));
    sim_->setMemory(Memory::Card16, card16);
    // The stop comes at a write of the pattern in round two: this process gets it, as the
    // program would.
    std::atomic<int> writes{0};
    sim_->setCommandObserver([&writes, signalNumber](const std::string &command) {
        if (command.front() == 'w' && ++writes == 2 * kScratchLength + kStopAtWrite)
            ::kill(::getpid(), signalNumber);
    });
    BurnInRequest burnIn;
    burnIn.rounds = 5;
    burnIn.logFile = file(kLogName);
    CheckRequest check;
    check.scratch = CheckRequest::Scratch{kScratchFrom, kScratchLength};
    check.scratchDevice = CommandSet::Device::Card16;
    const Run result = run(check, burnIn);
    QCOMPARE(result.status, kSignalBase + signalNumber);
    QCOMPARE(ImageBytes::fromMemory(sim_->memory(Memory::Card16)).mid(kScratchFrom, kScratchLength),
             original);

    const QString all = result.out.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("1 round: 1 passed, 0 failed")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("round 2 was stopped and is not counted")),
             qPrintable(all));
    QVERIFY(result.out.filter(QRegularExpression(QStringLiteral("^round 3 "))).isEmpty());
    const QString name =
        signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
    QVERIFY2(result.err.contains(QStringLiteral("stopped by %1 in round 2; %2 was written")
                                     .arg(name, file(kReportName))),
             qPrintable(result.err));
    const Report report = readReport(fileBytes(file(kReportName)));
    QCOMPARE(report.properties.value(QStringLiteral("rounds")), QStringLiteral("1"));
    QCOMPARE(report.properties.value(QStringLiteral("round stopped")), QStringLiteral("2"));
    // The log holds both rounds' exchanges, the stopped one's until the stop.
    QSet<QString> rounds;
    for (const QStringList &row : csvRows(fileBytes(file(kLogName))).mid(1))
        rounds.insert(row.value(0));
    QCOMPARE(rounds, QSet<QString>({QStringLiteral("1"), QStringLiteral("2")}));
}

void TestBurnInRun::lostLineEndsTheRun()
{
    // The adapter is pulled in round two, at its dump of the 16-bit card.
    startReader();
    std::atomic<int> dumps{0};
    sim_->setResponder([&dumps](const std::string &command) -> std::optional<ReaderSim::Reply> {
        if (command == "=\r" && ++dumps == 2)
            return ReaderSim::Reply::silence().thenHangUp();
        return std::nullopt;
    });
    BurnInRequest burnIn;
    burnIn.rounds = 1000;
    const Run result = run(CheckRequest(), burnIn);
    QCOMPARE(result.status, kFailure);
    QVERIFY2(result.err.contains(QLatin1String("the line to the reader was lost in round 2: the "
                                               "run ends there")),
             qPrintable(result.err));
    const QStringList rounds = result.out.filter(QRegularExpression(QStringLiteral("^round ")));
    QCOMPARE(rounds.size(), 2);
    QVERIFY2(rounds.constLast().startsWith(QLatin1String("round 2 of 1000  FAIL")),
             qPrintable(rounds.constLast()));
}

void TestBurnInRun::unrestoredAreaEndsTheRun()
{
    // The first write of the original bytes back does not hold: the area keeps the pattern.
    startReader();
    std::atomic<int> writes{0};
    sim_->setWriteObserver([&writes](Memory) { return ++writes != kScratchLength + 1; });
    BurnInRequest burnIn;
    burnIn.rounds = 5;
    CheckRequest check;
    check.scratch = CheckRequest::Scratch{kScratchFrom, kScratchLength};
    check.scratchDevice = CommandSet::Device::Card16;
    const Run result = run(check, burnIn);
    QCOMPARE(result.status, kFailure);
    QCOMPARE(result.out.filter(QRegularExpression(QStringLiteral("^round "))),
             result.out.filter(QRegularExpression(QStringLiteral("^round 1 of 5  FAIL  1 of "))));
    QVERIFY(!result.out.filter(QRegularExpression(QStringLiteral("^round "))).isEmpty());
    QVERIFY2(result.err.contains(QLatin1String("THE 16bit MEMORY DOES NOT HOLD ITS ORIGINAL "
                                               "BYTES")) &&
                 result.err.contains(QLatin1String("--write-hex 300")) &&
                 result.err.contains(QLatin1String("the run ends at round 1")),
             qPrintable(result.err));
}

void TestBurnInRun::roundLinesInPlace()
{
    // On a terminal: a passing round's line is drawn over, a failed round's is kept.
    startReader();
    sim_->setResponder(unansweredRead(2));
    BurnInRequest burnIn;
    burnIn.rounds = 3;
    QCOMPARE(run(CheckRequest(), burnIn, nullptr, ProgressMeter::Style::InPlace).status, kFailure);
    const QString text = QString::fromUtf8(out_);
    const QString shown = QString::fromLatin1(out_.toPercentEncoding());
    // Round two failed: its line ends with a line feed. The last round's, drawn in place, is
    // ended before the summary.
    QVERIFY2(QRegularExpression(QStringLiteral("\\rround 2 of 3  FAIL[^\\r\\n]*\\x1b\\[K\\n"))
                 .match(text)
                 .hasMatch(),
             qPrintable(shown));
    QVERIFY2(QRegularExpression(QStringLiteral("\\rround 3 of 3  PASS[^\\r\\n]*\\x1b\\[K\\n\\n3 "
                                               "rounds: 2 passed, 1 failed"))
                 .match(text)
                 .hasMatch(),
             qPrintable(shown));
    // Round one's line is drawn over by round two's, not kept.
    QVERIFY2(
        QRegularExpression(QStringLiteral("\\rround 1 of 3  PASS[^\\r\\n]*\\x1b\\[K\\rround 2"))
            .match(text)
            .hasMatch(),
        qPrintable(shown));
}

QTEST_MAIN(TestBurnInRun)
#include "tst_burninrun.moc"
