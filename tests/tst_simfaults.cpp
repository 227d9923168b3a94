// The emulator's intermittent faults, which a long run of the test program has to find: commands
// left unanswered, answered late, and none answered once it has overheated; and the counts it
// gives of them, which that run's own failure counts are held against.

#include "filecontent.h"
#include "memorytext.h"
#include "replyfaults.h"
#include "simprogram.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Fault = ReplyFaults::Fault;
using Settings = ReplyFaults::Settings;

// Long enough for an emulator that answers to have answered many times over.
constexpr std::chrono::milliseconds kQuiet = 300ms;
constexpr char kDefaultId[] = "ZEM SIM READER 1.0\r";
constexpr char kBlank = '\xFF';
constexpr char kGood = '\x05';
constexpr int kDumpLength = 256;
constexpr std::uint64_t kSeed = 2027;

// Draws for a share: enough that the share drawn is within kShareMargin of the one asked for,
// over five standard deviations for any share, of all 100000 draws (at most 0.0016) or of the
// half of them that are answered (at most 0.0023).
constexpr int kShareDraws = 100000;
constexpr double kShareMargin = 0.012;

QStringList options(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromLatin1(text);
    return list;
}

QString summary(std::uint64_t commands, std::uint64_t dropped, std::uint64_t late)
{
    return QStringLiteral("zem-reader-sim: faults: %1 commands, %2 not answered, %3 answered late")
        .arg(commands)
        .arg(dropped)
        .arg(late);
}

// A command the reader knows and the whole answer it gives with a card in and blank memories.
struct Exchange
{
    QByteArray command;
    QByteArray answer;
};

// Answers of three lengths and shapes in turn, so that the answers that came, run together,
// tell which commands were left out.
const QList<Exchange> kRound = {
    {"V\r", kDefaultId},
    {"x0012\r", SimProgram::goodRead(kBlank)},
    {"-\r", QByteArray(kDumpLength, kBlank)},
};

Exchange exchangeNumber(int i)
{
    return kRound.at(i % kRound.size());
}

// Stops the emulator and gives what it wrote on stderr, once it has ended as it should.
std::optional<QString> stderrAtExit(SimProgram &sim)
{
    if (!sim.stopCleanly())
        return std::nullopt;
    return sim.errors();
}

int countOf(const QString &text, const QString &part)
{
    return static_cast<int>(text.count(part));
}

} // namespace

class TestSimFaults : public QObject
{
    Q_OBJECT

private slots:
    void drawsTheShareItSays_data();
    void drawsTheShareItSays();
    void sameSeedSameFaults();
    void overheatsAfterItsCount();

    void seededFailRateDropsWhatItDraws_data();
    void seededFailRateDropsWhatItDraws();
    void slowRateAnswersLate_data();
    void slowRateAnswersLate();
    void failAfterAnswersExactlyN_data();
    void failAfterAnswersExactlyN();
    void droppedWriteIsNotCarriedOut();
    void seedGoesWithAnyDraw_data();
    void seedGoesWithAnyDraw();
    void noCountsWithoutFaults();
};

// Over many draws the shares come out as asked for; a late answer is drawn among those answered.
void TestSimFaults::drawsTheShareItSays_data()
{
    QTest::addColumn<double>("failRate");
    QTest::addColumn<double>("slowRate");

    QTest::newRow("nothing") << 0.0 << 0.0;
    QTest::newRow("every command dropped") << 1.0 << 0.0;
    QTest::newRow("every command late") << 0.0 << 1.0;
    QTest::newRow("one in a hundred dropped") << 0.01 << 0.0;
    QTest::newRow("a tenth dropped, a fifth of the rest late") << 0.1 << 0.2;
    QTest::newRow("half and half") << 0.5 << 0.5;
    QTest::newRow("one in a thousand late") << 0.0 << 0.001;
}

void TestSimFaults::drawsTheShareItSays()
{
    QFETCH(double, failRate);
    QFETCH(double, slowRate);

    Settings settings;
    settings.failRate = failRate;
    settings.slowRate = slowRate;
    settings.slow = 10ms;
    ReplyFaults faults(settings, kSeed);
    int dropped = 0;
    int late = 0;
    for (int i = 0; i < kShareDraws; ++i) {
        const Fault fault = faults.next();
        QVERIFY(fault != Fault::Overheated);
        dropped += fault == Fault::Dropped ? 1 : 0;
        late += fault == Fault::Late ? 1 : 0;
    }
    const double droppedShare = double(dropped) / kShareDraws;
    QVERIFY2(std::abs(droppedShare - failRate) < kShareMargin,
             qPrintable(QString::number(dropped)));
    const int answered = kShareDraws - dropped;
    if (answered > 0) {
        const double lateShare = double(late) / answered;
        QVERIFY2(std::abs(lateShare - slowRate) < kShareMargin, qPrintable(QString::number(late)));
    }
    // A share of 0 never comes true, and one of 1 always does.
    if (failRate == 0.0)
        QCOMPARE(dropped, 0);
    if (failRate == 1.0)
        QCOMPARE(dropped, kShareDraws);
    if (slowRate == 0.0)
        QCOMPARE(late, 0);
    if (slowRate == 1.0)
        QCOMPARE(late, answered);

    const ReplyFaults::Counts counts = faults.counts();
    QCOMPARE(counts.commands, std::uint64_t(kShareDraws));
    QCOMPARE(counts.dropped, std::uint64_t(dropped));
    QCOMPARE(counts.late, std::uint64_t(late));
}

// A run can be repeated fault for fault; another seed, or none, gives other faults.
void TestSimFaults::sameSeedSameFaults()
{
    constexpr int kDraws = 200;
    Settings settings;
    settings.failRate = 0.3;
    settings.slowRate = 0.3;
    settings.slow = 10ms;
    auto draws = [&](std::optional<std::uint64_t> seed) {
        ReplyFaults faults(settings, seed);
        std::vector<Fault> drawn;
        for (int i = 0; i < kDraws; ++i)
            drawn.push_back(faults.next());
        return drawn;
    };
    QVERIFY(draws(kSeed) == draws(kSeed));
    QVERIFY(draws(kSeed) != draws(kSeed + 1));
    QVERIFY(draws(std::nullopt) != draws(std::nullopt));
}

// After its count of commands, answered, dropped or late alike, the reader answers none.
void TestSimFaults::overheatsAfterItsCount()
{
    constexpr std::uint64_t kCount = 5;
    constexpr int kAfter = 4;
    Settings settings;
    settings.failRate = 0.5;
    settings.failAfter = kCount;
    ReplyFaults faults(settings, kSeed);
    for (std::uint64_t i = 0; i < kCount; ++i)
        QVERIFY(faults.next() != Fault::Overheated);
    for (int i = 0; i < kAfter; ++i)
        QCOMPARE(faults.next(), Fault::Overheated);
    const ReplyFaults::Counts counts = faults.counts();
    QCOMPARE(counts.commands, kCount + kAfter);
    QVERIFY(counts.dropped >= std::uint64_t(kAfter));
}

// With a seed, the program leaves out just the commands the generator draws for it, says so in
// its log, and counts them at exit.
void TestSimFaults::seededFailRateDropsWhatItDraws_data()
{
    QTest::addColumn<double>("failRate");
    QTest::addColumn<int>("commands");
    QTest::newRow("a third") << 0.3 << 60;
    QTest::newRow("one in twenty") << 0.05 << 120;
    QTest::newRow("every one") << 1.0 << 9;
}

void TestSimFaults::seededFailRateDropsWhatItDraws()
{
    QFETCH(double, failRate);
    QFETCH(int, commands);

    SimProgram sim({QStringLiteral("--fail-rate"), QString::number(failRate),
                    QStringLiteral("--seed"), QString::number(kSeed), QStringLiteral("--verbose")});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));

    Settings settings;
    settings.failRate = failRate;
    ReplyFaults expected(settings, kSeed);
    QByteArray sent;
    QByteArray answers;
    int dropped = 0;
    for (int i = 0; i < commands; ++i) {
        const Exchange exchange = exchangeNumber(i);
        sent += exchange.command;
        // Garbage in between is neither answered nor drawn for.
        if (i % 7 == 3)
            sent += "hello\r";
        if (expected.next() == Fault::Dropped)
            ++dropped;
        else
            answers += exchange.answer;
    }
    // A share that drops none or all of them would show nothing here, unless asked for.
    QVERIFY(dropped > 0);
    QVERIFY(dropped < commands || failRate == 1.0);

    sim.send(sent);
    QCOMPARE(sim.collect(static_cast<int>(answers.size())), answers);
    QVERIFY2(!sim.port.waitForReadyRead(static_cast<int>(kQuiet.count())),
             "more came than the commands that were not dropped");

    const std::optional<QString> err = stderrAtExit(sim);
    QVERIFY(err);
    QVERIFY2(err->contains(summary(std::uint64_t(commands), std::uint64_t(dropped), 0)),
             qPrintable(*err));
    QCOMPARE(countOf(*err, QStringLiteral("  not answered (--fail-rate)\n")), dropped);
    QCOMPARE(countOf(*err, QStringLiteral("hello<CR>\n")), (commands + 3) / 7);
}

// A late answer comes at least its lateness after the command; the others come as ever.
void TestSimFaults::slowRateAnswersLate_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("replyDelayMs");
    QTest::newRow("alone") << QStringList() << 0;
    QTest::newRow("on top of the reply delay") << options({"--reply-delay", "100"}) << 100;
}

void TestSimFaults::slowRateAnswersLate()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, replyDelayMs);
    constexpr int kCommands = 12;
    // Far more than an answer on time takes on a loaded machine, so that the two do not mix.
    constexpr std::chrono::milliseconds kSlow = 600ms;
    constexpr double kSlowRate = 0.5;

    SimProgram sim(arguments + QStringList{QStringLiteral("--slow-rate"),
                                           QString::number(kSlowRate), QStringLiteral("--slow"),
                                           QString::number(kSlow.count()), QStringLiteral("--seed"),
                                           QString::number(kSeed)});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    Settings settings;
    settings.slowRate = kSlowRate;
    settings.slow = kSlow;
    ReplyFaults expected(settings, kSeed);
    const qint64 onTime = replyDelayMs;
    const qint64 late = onTime + kSlow.count();
    int lateCount = 0;
    for (int i = 0; i < kCommands; ++i) {
        const bool shouldBeLate = expected.next() == Fault::Late;
        lateCount += shouldBeLate ? 1 : 0;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sim.exchange("V\r"), QByteArray(kDefaultId));
        const qint64 taken = clock.elapsed();
        const QString shown = QStringLiteral("answer %1 took %2 ms").arg(i).arg(taken);
        if (shouldBeLate)
            QVERIFY2(taken >= late, qPrintable(shown));
        else
            QVERIFY2(taken >= onTime && taken < late, qPrintable(shown));
    }
    QVERIFY(lateCount > 0 && lateCount < kCommands);
    const std::optional<QString> err = stderrAtExit(sim);
    QVERIFY(err);
    QVERIFY2(err->contains(summary(kCommands, 0, std::uint64_t(lateCount))), qPrintable(*err));
}

// It answers its first N commands and then none, whatever comes; it still takes in and logs
// what comes, and garbage does not count.
void TestSimFaults::failAfterAnswersExactlyN_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("garbage");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("three") << 3 << false;
    QTest::newRow("three, garbage between") << 3 << true;
    QTest::newRow("ten") << 10 << false;
}

void TestSimFaults::failAfterAnswersExactlyN()
{
    QFETCH(int, count);
    QFETCH(bool, garbage);
    constexpr int kBeyond = 4;
    const int commands = count + kBeyond;

    SimProgram sim(
        {QStringLiteral("--fail-after"), QString::number(count), QStringLiteral("--verbose")});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QByteArray sent;
    QByteArray answers;
    for (int i = 0; i < commands; ++i) {
        const Exchange exchange = exchangeNumber(i);
        sent += exchange.command;
        if (garbage)
            sent += "?\r";
        if (i < count)
            answers += exchange.answer;
    }
    sim.send(sent);
    QCOMPARE(sim.collect(static_cast<int>(answers.size())), answers);
    QVERIFY2(!sim.port.waitForReadyRead(static_cast<int>(kQuiet.count())),
             "it answered past its count");

    const std::optional<QString> err = stderrAtExit(sim);
    QVERIFY(err);
    QVERIFY2(err->contains(summary(std::uint64_t(commands), kBeyond, 0)), qPrintable(*err));
    QCOMPARE(countOf(*err, QStringLiteral("  not answered (--fail-after)\n")), kBeyond);
    // Every command came in, the last of them too.
    const QString last = QString::fromLatin1(exchangeNumber(commands - 1).command)
                             .replace(QChar(u'\r'), QStringLiteral("<CR>"));
    QVERIFY2(err->contains(last + QStringLiteral("  not answered (--fail-after)\n")),
             qPrintable(*err));
}

// A command that is not answered is lost as a whole: a write that was dropped changes nothing,
// in the memory file either.
void TestSimFaults::droppedWriteIsNotCarriedOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("card.mem"));
    const QByteArray kept = MemoryText::of({{MemoryText::kCard8, 12, 'A'}});
    {
        SimProgram sim({QStringLiteral("--memory-file"), file, QStringLiteral("--fail-after"),
                        QStringLiteral("1"), QStringLiteral("--verbose")});
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        QCOMPARE(sim.exchange(SimProgram::writeCommand('y', 12, 'A'), 1), QByteArray(1, kGood));
        sim.send(SimProgram::writeCommand('y', 13, 'B'));
        QTRY_VERIFY(sim.errors().contains(QStringLiteral("y0013B<CR>  not answered")));
        QVERIFY(sim.stopCleanly());
    }
    QCOMPARE(FileContent::read(file), kept);
    {
        SimProgram sim({QStringLiteral("--memory-file"), file, QStringLiteral("--fail-rate"),
                        QStringLiteral("1"), QStringLiteral("--verbose")});
        QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
        sim.send(SimProgram::writeCommand('W', 5, 'C'));
        QTRY_VERIFY(sim.errors().contains(QStringLiteral("W0005C<CR>  not answered")));
        QVERIFY(!sim.port.waitForReadyRead(static_cast<int>(kQuiet.count())));
        QVERIFY(sim.stopCleanly());
    }
    QCOMPARE(FileContent::read(file), kept);
}

// The seed goes with every draw there is, and with nothing else.
void TestSimFaults::seedGoesWithAnyDraw_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("jitter") << options({"--reply-jitter", "0-5", "--seed", "1"});
    QTest::newRow("fail rate") << options({"--fail-rate", "0", "--seed", "1"});
    QTest::newRow("slow rate") << options({"--seed=1", "--slow-rate", "0", "--slow", "5"});
    QTest::newRow("all three") << options({"--seed", "1", "--reply-jitter=0-5", "--fail-rate=.0",
                                           "--slow-rate=0.", "--slow=1", "--fail-after=1000"});
}

void TestSimFaults::seedGoesWithAnyDraw()
{
    QFETCH(QStringList, arguments);
    SimProgram sim(arguments);
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("V\r"), QByteArray(kDefaultId));
    QVERIFY(sim.stopCleanly());
}

// Without any of the fault options the emulator says nothing of faults at exit.
void TestSimFaults::noCountsWithoutFaults()
{
    SimProgram sim({QStringLiteral("--reply-jitter"), QStringLiteral("0-5")});
    QVERIFY2(sim.connect(), qPrintable(sim.whyNotConnected()));
    QCOMPARE(sim.exchange("V\r"), QByteArray(kDefaultId));
    const std::optional<QString> err = stderrAtExit(sim);
    QVERIFY(err);
    QVERIFY2(err->isEmpty(), qPrintable(*err));
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
