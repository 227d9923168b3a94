// What the reader still sends after a reply that ended early never answers the command that
// comes next. A dump ends at the first carriage return, and a card may hold a 0x0D: at 9600 baud
// the rest of the memory is still on its way when the dump's result is in. Whatever comes next,
// at once, another run of the program or another operation in the same window, gets the card's
// own bytes.

#include "commandset.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using std::chrono::milliseconds;

namespace {

constexpr int kBaud = 9600;
// Fast enough for a whole 16-bit card to come in well under a second, slow enough that most of
// it is still on its way when the dump's 256 bytes are in.
constexpr int kFastBaud = 115200;
// The 8-bit card: 0x41, then a carriage return that ends the dump, then a line feed and blank
// memory, with an area of letters further on that the next command asks for.
constexpr int kCarriageReturnAt = 1;
constexpr int kLettersAt = 100;
const QByteArray kLetters = QByteArrayLiteral("ABCDEFGHIJKLMNOP");
const QString kIdentification = QStringLiteral("ZEM SIM READER 1.0");
// The reader's character time-out, after which the line counts as quiet; and how much earlier
// than that a timer may fire by the clock of another process.
constexpr milliseconds kQuiet{250};
constexpr milliseconds kEarly{10};
// A reader that does not stop sending after its dump: a byte every few milliseconds, for far
// longer than the longest wait for quiet (a 16-bit card's worth of the line, 8.5 s).
constexpr int kDripPieces = 10000;
constexpr milliseconds kDripGap{2};
constexpr milliseconds kLongestTail{8533};
// What a loaded machine may add to a wait's end.
constexpr milliseconds kLoadMargin{5000};
const QString kStillSending = QStringLiteral("the reader did not stop sending");

QByteArray card()
{
    QByteArray bytes(static_cast<int>(ReaderSim::kCard8Size), static_cast<char>(ReaderSim::kBlank));
    bytes[0] = 'A';
    bytes[kCarriageReturnAt] = '\r';
    bytes[kCarriageReturnAt + 1] = '\n';
    bytes.replace(kLettersAt, kLetters.size(), kLetters);
    return bytes;
}

// What the program prints on stdout first, and how long after that it ends.
struct Timed
{
    HeadlessProcess::Outcome outcome;
    qint64 endedAfterOutputMs = -1;
};

Timed runTimed(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
    Timed timed;
    QElapsedTimer clock;
    const int longest = static_cast<int>(HeadlessProcess::kLongestRun.count());
    if (!process.waitForReadyRead(longest))
        return timed;
    clock.start();
    if (!process.waitForFinished(longest))
        return timed;
    timed.endedAfterOutputMs = clock.elapsed();
    if (process.exitStatus() == QProcess::NormalExit)
        timed.outcome.exitCode = process.exitCode();
    timed.outcome.out = process.readAllStandardOutput();
    timed.outcome.err = process.readAllStandardError();
    return timed;
}

} // namespace

class TestReplyTails : public QObject
{
    Q_OBJECT

public:
    // What follows the dump, at once.
    enum class Next { ReadRun, SaveRun, VerifyRun, IdentifyRun, WindowRead, WindowIdentify };
    Q_ENUM(Next)

private slots:
    void nextCommandGetsTheCardsBytes_data();
    void nextCommandGetsTheCardsBytes();
    void aDumpOfTheWholeMemory();
    void aTailThatNeverEnds_data();
    void aTailThatNeverEnds();
};

void TestReplyTails::nextCommandGetsTheCardsBytes_data()
{
    QTest::addColumn<Next>("next");
    QTest::newRow("another run: --read") << Next::ReadRun;
    QTest::newRow("another run: --save-image") << Next::SaveRun;
    QTest::newRow("another run: --verify-image") << Next::VerifyRun;
    QTest::newRow("another run: --identify") << Next::IdentifyRun;
    QTest::newRow("the same window: Read") << Next::WindowRead;
    QTest::newRow("the same window: identification") << Next::WindowIdentify;
}

void TestReplyTails::nextCommandGetsTheCardsBytes()
{
    QFETCH(Next, next);

    ReaderSim::Options paced;
    paced.baud = kBaud;
    WindowHarness h(paced);
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(card()));
    const QString device = QString::fromStdString(h.sim.devicePath());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("letters.bin"));

    const bool inWindow = next == Next::WindowRead || next == Next::WindowIdentify;
    if (inWindow) {
        h.click("Command4");
        QCOMPARE(h.text("Text7"), QStringLiteral("A"));
    } else {
        // The dump's result comes first; the run ends only once the rest of the memory has come
        // and the line has been quiet for the time-out.
        const Timed dump = runTimed({"--port1", device, "--dump", "--raw"});
        QCOMPARE(dump.outcome.exitCode, 0);
        QCOMPARE(dump.outcome.out, QByteArray("A"));
        QVERIFY2(dump.endedAfterOutputMs >= (kQuiet - kEarly).count(),
                 qPrintable(
                     QStringLiteral("ended %1 ms after its result").arg(dump.endedAfterOutputMs)));
    }
    h.sim.clearReceived();

    switch (next) {
    case Next::ReadRun: {
        const HeadlessProcess::Outcome read = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH),
            {"--port1", device, "--read", QString::number(kLettersAt), "--hex"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(read.out, kLetters.left(10).toHex(' ').toUpper() + '\n');
        QCOMPARE(QByteArray::fromStdString(h.sim.received()),
                 ImageBytes::reads('x', kLettersAt, 10));
        break;
    }
    case Next::SaveRun: {
        const HeadlessProcess::Outcome save = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH),
            {"--port1", device, "--save-image", image, "--from", QString::number(kLettersAt),
             "--length", QString::number(kLetters.size())});
        QCOMPARE(save.exitCode, 0);
        QFile saved(image);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kLetters);
        break;
    }
    case Next::VerifyRun: {
        QFile letters(image);
        QVERIFY(letters.open(QIODevice::WriteOnly));
        QCOMPARE(letters.write(kLetters), kLetters.size());
        letters.close();
        const HeadlessProcess::Outcome verify = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH),
            {"--port1", device, "--verify-image", image, "--from", QString::number(kLettersAt)});
        QVERIFY2(verify.err.isEmpty(), verify.err.constData());
        QCOMPARE(verify.exitCode, 0);
        break;
    }
    case Next::IdentifyRun: {
        const HeadlessProcess::Outcome identify = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH), {"--port1", device, "--identify"});
        QCOMPARE(identify.exitCode, 0);
        QCOMPARE(identify.out, kIdentification.toLatin1() + '\n');
        break;
    }
    case Next::WindowRead:
        h.setText("Text5", QString::number(kLettersAt));
        h.click("Command3");
        QCOMPARE(h.catcher.texts(), QStringList());
        QCOMPARE(h.text("Text4"), QString::fromLatin1(kLetters.left(10)));
        break;
    case Next::WindowIdentify:
        h.click("Command1");
        QCOMPARE(h.catcher.texts(), QStringList());
        QCOMPARE(h.text("Text1"), kIdentification);
        break;
    }
}

void TestReplyTails::aDumpOfTheWholeMemory()
{
    // A reader may send all of a memory for a dump, thousands of bytes after the 256 the dump
    // takes, and go on sending them long after: every one is set aside before the next command.
    ReaderSim::Options fast;
    fast.baud = kFastBaud;
    WindowHarness h(fast);
    QByteArray card16(static_cast<int>(ReaderSim::kCard16Size),
                      static_cast<char>(ReaderSim::kBlank));
    card16.replace(kLettersAt, kLetters.size(), kLetters);
    h.sim.setMemory(ReaderSim::Memory::Card16, ImageBytes::toMemory(card16));
    const std::string whole = card16.toStdString();
    h.sim.setResponder([whole](const std::string &command) -> std::optional<ReaderSim::Reply> {
        if (command == "=\r")
            return ReaderSim::Reply::bytes(whole);
        return std::nullopt;
    });
    h.select("Option6");
    h.click("Command4");
    QCOMPARE(h.text("Text7").size(), 20);
    h.setText("Text5", QString::number(kLettersAt));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text4"), QString::fromLatin1(kLetters.left(10)));
}

void TestReplyTails::aTailThatNeverEnds_data()
{
    QTest::addColumn<bool>("inWindow");
    QTest::newRow("--dump") << false;
    QTest::newRow("the window's dump") << true;
}

void TestReplyTails::aTailThatNeverEnds()
{
    // A floating receive line, or a reader that reports every so often: after the dump's 256
    // bytes the line never goes quiet. The wait for the rest ends all the same, and says why.
    QFETCH(bool, inWindow);

    WindowHarness h;
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(card()));
    const std::string blank(1, static_cast<char>(ReaderSim::kBlank));
    h.sim.setResponder([blank](const std::string &command) -> std::optional<ReaderSim::Reply> {
        if (command != "-\r")
            return std::nullopt;
        ReaderSim::Reply dripping =
            ReaderSim::Reply::bytes(std::string(std::size_t(ReaderSim::kDumpLength), 'D'));
        for (int i = 0; i < kDripPieces; ++i)
            dripping.then(blank, kDripGap);
        return dripping;
    });
    const QString device = QString::fromStdString(h.sim.devicePath());

    qint64 waitedMs = -1;
    if (inWindow) {
        QElapsedTimer clock;
        clock.start();
        h.click("Command4");
        waitedMs = clock.elapsed();
        QCOMPARE(h.text("Text7"), QStringLiteral("DDDDDDDDDDDDDDDDDDDD"));
        // After the dump, its rows shown: a message of its own, none of the dump's.
        QCOMPARE(h.catcher.texts(), QStringList{kStillSending});
    } else {
        const Timed dump = runTimed({"--port1", device, "--dump", "--raw"});
        // The dump is whole: its result stands, and the run says what followed it.
        QCOMPARE(dump.outcome.exitCode, 0);
        QCOMPARE(dump.outcome.out, QByteArray(CommandSet::kDumpShown, 'D'));
        QCOMPARE(QString::fromUtf8(dump.outcome.err), "zem-cardtest: " + kStillSending + '\n');
        waitedMs = dump.endedAfterOutputMs;
    }
    QVERIFY2(waitedMs >= (kLongestTail - kEarly).count() &&
                 waitedMs < (kLongestTail + kLoadMargin).count(),
             qPrintable(QStringLiteral("the wait for quiet took %1 ms").arg(waitedMs)));
}

QTEST_MAIN(TestReplyTails)
#include "tst_replytails.moc"
