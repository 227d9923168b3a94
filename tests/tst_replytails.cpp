// What the reader still sends after a reply that ended early never answers the command that
// comes next. A dump ends at the first carriage return, and a card may hold a 0x0D: at 9600 baud
// the rest of the memory is still on its way when the dump's result is in. Whatever comes next,
// at once, another run of the program or another operation in the same window, gets the card's
// own bytes.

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

QTEST_MAIN(TestReplyTails)
#include "tst_replytails.moc"
