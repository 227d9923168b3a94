// What the reader still sends after a reply that ended early never answers the command that
// comes next. A dump ends at the first carriage return, and a card may hold a 0x0D: at 9600 baud
// the rest of the memory is still on its way when the dump's result is in. Whatever comes next,
// at once, another run of the program or another operation in the same window, gets the card's
// own bytes.

#include "commandset.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "responders.h"
#include "waitboxwatcher.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using std::chrono::milliseconds;

namespace {

constexpr int kBaud = 9600;
// Fast enough for a whole 16-bit card to come in well under a second, slow enough that most of
// it is still on its way when the dump's 256 bytes are in.
constexpr int kFastBaud = 115200;
constexpr int kSlowBaud = 1200;
const QString kLongIdentification = QStringLiteral("ZEM SIM READER 1.0 WITH A LONG NAME");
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
    void clickWhileTheRestComes_data();
    void clickWhileTheRestComes();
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
        const Timed dump = runTimed({u"--port1"_s, device, u"--dump"_s, u"--raw"_s});
        QCOMPARE(dump.outcome.exitCode, ExpectedExit::kSuccess);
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
            {u"--port1"_s, device, u"--read"_s, QString::number(kLettersAt), u"--hex"_s});
        QCOMPARE(read.exitCode, ExpectedExit::kSuccess);
        QCOMPARE(read.out, kLetters.left(10).toHex(' ').toUpper() + '\n');
        QCOMPARE(QByteArray::fromStdString(h.sim.received()),
                 ImageBytes::reads('x', kLettersAt, 10));
        break;
    }
    case Next::SaveRun: {
        const HeadlessProcess::Outcome save = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH),
            {u"--port1"_s, device, u"--save-image"_s, image, u"--from"_s,
             QString::number(kLettersAt), u"--length"_s, QString::number(kLetters.size())});
        QCOMPARE(save.exitCode, ExpectedExit::kSuccess);
        QCOMPARE(FileContent::read(image), kLetters);
        break;
    }
    case Next::VerifyRun: {
        QFile letters(image);
        QVERIFY(letters.open(QIODevice::WriteOnly));
        QCOMPARE(letters.write(kLetters), kLetters.size());
        letters.close();
        const HeadlessProcess::Outcome verify = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH), {u"--port1"_s, device, u"--verify-image"_s, image,
                                                u"--from"_s, QString::number(kLettersAt)});
        QVERIFY2(verify.err.isEmpty(), verify.err.constData());
        QCOMPARE(verify.exitCode, ExpectedExit::kSuccess);
        break;
    }
    case Next::IdentifyRun: {
        const HeadlessProcess::Outcome identify = HeadlessProcess::run(
            QStringLiteral(ZEM_CARDTEST_PATH), {u"--port1"_s, device, u"--identify"_s});
        QCOMPARE(identify.exitCode, ExpectedExit::kSuccess);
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
    h.sim.setResponder(onCommand("=\r", ReaderSim::Reply::bytes(whole)));
    h.select("Option6");
    h.click("Command4");
    QCOMPARE(h.text("Text7").size(), 20);
    h.setText("Text5", QString::number(kLettersAt));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text4"), QString::fromLatin1(kLetters.left(10)));
}

void TestReplyTails::clickWhileTheRestComes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::newRow("Read while a dump's rest comes")
        << QStringLiteral("Command4") << QStringLiteral("Command3");
    QTest::newRow("Dump while an identification's rest comes")
        << QStringLiteral("Command1") << QStringLiteral("Command4");
}

void TestReplyTails::clickWhileTheRestComes()
{
    // The operation whose reply may go on is over as soon as its result is shown: the next click
    // starts its own at once, wait box and all, and its first command goes only once the rest
    // has come and the line has been quiet, so the card's bytes never mix with the rest.
    QFETCH(QString, first);
    QFETCH(QString, then);
    ReaderSim::Options slow;
    // Slow enough that the rest of the dump takes two seconds: the next click comes well before
    // its end, however busy the machine.
    slow.baud = kSlowBaud;
    // Longer than the 20 characters an identification takes.
    slow.identification = kLongIdentification.toStdString();
    WindowHarness h(slow);
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(card()));
    const std::size_t firstReplyBytes = first == QLatin1String("Command4")
                                            ? std::size_t(ReaderSim::kCard8Size)
                                            : std::size_t(kLongIdentification.size() + 1);
    WaitBoxWatcher boxes([&] { return h.sim.bytesSent() < firstReplyBytes; });
    h.setText("Text5", QString::number(kLettersAt));

    h.clickNow(first.toLatin1().constData());
    QVERIFY2(h.window.lineIsSettling(), "the port stays open for the rest of the reply");
    h.clickNow(then.toLatin1().constData());
    h.settle();

    QCOMPARE(h.catcher.texts(), QStringList());
    if (then == QLatin1String("Command3")) {
        QCOMPARE(h.text("Text7"), QStringLiteral("A"));
        QCOMPARE(h.text("Text4"), QString::fromLatin1(kLetters.left(10)));
        QCOMPARE(h.received().toLatin1(), "-\r" + ImageBytes::reads('x', kLettersAt, 10));
    } else {
        QCOMPARE(h.text("Text1"), kLongIdentification.left(20));
        QCOMPARE(h.text("Text7"), QStringLiteral("A"));
        QCOMPARE(h.commands(), (QStringList{u"V\r"_s, u"-\r"_s}));
    }
    // The second operation's wait box came while the first one's reply was still coming.
    const QList<WaitBoxWatcher::Seen> &seen = boxes.seen();
    QVERIFY(!seen.isEmpty());
    QVERIFY2(seen.last().probe, "the wait box showed at once, while the rest still came");
    QVERIFY(!h.portOpen());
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
    h.sim.setResponder(
        onCommand("-\r", dripping(std::string(std::size_t(ReaderSim::kDumpLength), 'D'), blank,
                                  kDripPieces, kDripGap)));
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
        const Timed dump = runTimed({u"--port1"_s, device, u"--dump"_s, u"--raw"_s});
        // The dump is whole: its result stands, and the run says what followed it.
        QCOMPARE(dump.outcome.exitCode, ExpectedExit::kSuccess);
        QCOMPARE(dump.outcome.out, QByteArray(CommandSet::kDumpShown, 'D'));
        QCOMPARE(QString::fromUtf8(dump.outcome.err), u"zem-cardtest: "_s + kStillSending + u'\n');
        waitedMs = dump.endedAfterOutputMs;
    }
    QVERIFY2(waitedMs >= (kLongestTail - kEarly).count() &&
                 waitedMs < (kLongestTail + kLoadMargin).count(),
             qPrintable(QStringLiteral("the wait for quiet took %1 ms").arg(waitedMs)));
}

QTEST_MAIN(TestReplyTails)
#include "tst_replytails.moc"
