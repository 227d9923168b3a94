// Reader faults and operator misuse: a reader that goes away, floods the line or answers late,
// a second click while an operation waits, and the window closed in the middle of one.

#include "metatypes.h"
#include "operatortexts.h"
#include "processcpu.h"
#include "responders.h"
#include "serialcontrol.h"
#include "windowharness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

// A reader that goes on sending for longer than any check below waits: 8 MB over 5 s.
constexpr int kFloodPieces = 500;
constexpr std::size_t kFloodPiece = 16 * 1024;
constexpr milliseconds kFloodGap(10);
// More than the line's own buffers could ever hold, far less than the flood.
constexpr std::size_t kMostSentWhileStopped = 1024 * 1024;
// The bytes the emulator has sent stop changing for this long: nobody reads them any more.
constexpr milliseconds kQuietSpell(300);
constexpr int kSettleLimitMs = 3000;
// Small enough for the pseudo-terminal's own buffers to hold it whole when they are empty (they
// take about 11 KB).
constexpr qsizetype kFloodTail = 4 * 1024;
// For the emulator to send a flood and the port to read it: seconds on a loaded machine, where
// the port reads only as often as the test's event loop runs.
constexpr milliseconds kFloodDeadline(30000);

// How long a growing count has stayed the same, measured between calls.
class QuietWatch
{
public:
    explicit QuietWatch(std::function<std::size_t()> count) : count_(std::move(count))
    {
        last_ = count_();
        since_.start();
    }
    bool quietFor(milliseconds spell)
    {
        const std::size_t now = count_();
        if (now != last_) {
            last_ = now;
            since_.restart();
        }
        return since_.elapsed() >= spell.count();
    }

private:
    std::function<std::size_t()> count_;
    std::size_t last_ = 0;
    QElapsedTimer since_;
};

// The fields each operation needs, filled so that the operation sends its commands.
void prepare(WindowHarness &h)
{
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("abc"));
    h.setText("Text5", QStringLiteral("12"));
}

} // namespace

class TestRobustness : public QObject
{
    Q_OBJECT

private slots:
    void readerVanishes_data();
    void readerVanishes();
    void secondStartIsRefused_data();
    void secondStartIsRefused();
    void closingTheWindowMidOperation_data();
    void closingTheWindowMidOperation();
    void floodedLine_data();
    void floodedLine();
    void floodWaitsInTheLineWhileAMessageIsUp();
    void newestBytesWaitInTheLine();
    void lateBytesNeverJoinTheNextReply_data();
    void lateBytesNeverJoinTheNextReply();
};

void TestRobustness::readerVanishes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("atCommand");
    QTest::addColumn<SimReply>("lastWords");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("timeoutMs");

    const milliseconds soon(30);
    const QStringList reader{kReaderError};
    const QStringList card{kCardErrorTimeout};
    QTest::newRow("identification, nothing said")
        << "Command1" << 0 << SimReply::silence().thenHangUp(soon) << 1 << reader << 250;
    QTest::newRow("identification, two characters")
        << "Command1" << 0 << SimReply::bytes("AB").thenHangUp(soon) << 1 << reader << 250;
    QTest::newRow("identification, cut short but shown")
        << "Command1" << 0 << SimReply::bytes("ABCD").thenHangUp(soon) << 1 << QStringList() << 250;
    QTest::newRow("write, first status")
        << "Command2" << 0 << SimReply::silence().thenHangUp(soon) << 1 << card << 500;
    QTest::newRow("write, third status")
        << "Command2" << 2 << SimReply::silence().thenHangUp(soon) << 3 << card << 500;
    QTest::newRow("read, first status")
        << "Command3" << 0 << SimReply::silence().thenHangUp(soon) << 1 << card << 250;
    QTest::newRow("read, data character")
        << "Command3" << 0 << SimReply::bytes("\x05").thenHangUp(soon) << 1 << card << 250;
    QTest::newRow("read, fourth status")
        << "Command3" << 3 << SimReply::silence().thenHangUp(soon) << 4 << card << 250;
    QTest::newRow("dump, nothing said")
        << "Command4" << 0 << SimReply::silence().thenHangUp(soon) << 1 << reader << 250;
    QTest::newRow("dump, part of the memory")
        << "Command4" << 0 << SimReply::bytes("abc").thenHangUp(soon) << 1 << QStringList() << 250;
}

void TestRobustness::readerVanishes()
{
    QFETCH(QString, button);
    QFETCH(int, atCommand);
    QFETCH(SimReply, lastWords);
    QFETCH(int, commandsSent);
    QFETCH(QStringList, messages);
    QFETCH(int, timeoutMs);

    WindowHarness h;
    prepare(h);
    h.sim.setResponder(::atCommand(atCommand, lastWords));
    const QByteArray name = button.toLatin1();

    QElapsedTimer clock;
    clock.start();
    const auto cpuBefore = processCpuTime();
    h.click(name.constData());
    const auto cpu = processCpuTime() - cpuBefore;
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands().size(), commandsSent);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    // Over within the time-out of the wait it was in (earlier steps were answered at once),
    // and without burning the processor meanwhile.
    QVERIFY2(elapsed < timeoutMs + 1000, qPrintable(QString::number(elapsed)));
    QVERIFY2(cpu.count() < 1000 * (elapsed / 2 + 50),
             qPrintable(QStringLiteral("%1 us CPU in %2 ms").arg(cpu.count()).arg(elapsed)));

    // The device is gone for good: the next start says so, once.
    h.catcher.clear();
    h.click(name.constData());
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY(!h.waitBox());
}

void TestRobustness::secondStartIsRefused_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("commands");

    QTest::newRow("identification twice") << "Command1"
                                          << "Command1" << 1;
    QTest::newRow("dump during identification") << "Command1"
                                                << "Command4" << 1;
    QTest::newRow("read during write") << "Command2"
                                       << "Command3" << 3;
    QTest::newRow("read twice") << "Command3"
                                << "Command3" << 10;
    QTest::newRow("write during dump") << "Command4"
                                       << "Command2" << 1;
    QTest::newRow("identification during read") << "Command3"
                                                << "Command1" << 10;
}

void TestRobustness::secondStartIsRefused()
{
    QFETCH(QString, running);
    QFETCH(QString, second);
    QFETCH(int, commands);

    ReaderSim::Options slow;
    slow.replyDelay = milliseconds(150);
    WindowHarness h(slow);
    prepare(h);
    for (const char *row : {"Text1", "Text4", "Text7"})
        h.setText(row, QStringLiteral("untouched"));
    const QByteArray secondName = second.toLatin1();
    bool clicked = false;
    QTimer::singleShot(20, &h.window, [&] {
        h.click(secondName.constData());
        clicked = true;
    });
    h.click(running.toLatin1().constData());

    QVERIFY(clicked);
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.commands().size(), commands);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    // The refused start left its fields alone; the running one did its work.
    if (second == QLatin1String("Command4") && running != second)
        QCOMPARE(h.text("Text7"), QStringLiteral("untouched"));
    if (running == QLatin1String("Command1"))
        QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
    if (running == QLatin1String("Command3"))
        QCOMPARE(h.text("Text4"), QString(10, QChar(0xFF)));

    // And the window takes the next start as usual.
    h.sim.clearReceived();
    h.click(secondName.constData());
    QVERIFY(!h.sim.commands().empty());
}

void TestRobustness::closingTheWindowMidOperation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("commands");
    QTest::newRow("identification") << "Command1" << 1;
    QTest::newRow("write") << "Command2" << 1;
    QTest::newRow("read") << "Command3" << 1;
    QTest::newRow("dump") << "Command4" << 1;
}

void TestRobustness::closingTheWindowMidOperation()
{
    QFETCH(QString, button);
    QFETCH(int, commands);

    WindowHarness h;
    prepare(h);
    // The reader is slow to answer; the operator gives up and closes the window.
    h.sim.setResponder(
        [](const std::string &) { return SimReply::bytes("\x05", milliseconds(2000)); });
    QTimer::singleShot(30, &h.window, [&h] { h.window.close(); });
    QElapsedTimer clock;
    clock.start();
    h.click(button.toLatin1().constData());
    const qint64 elapsed = clock.elapsed();

    // It stopped at the wait it was in, without a message and without sending more.
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.commands().size(), commands);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    // The close the operator asked for went through once the operation was over.
    QTRY_VERIFY(!h.window.isVisible());
}

void TestRobustness::floodedLine_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("commands");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    // After a reply that may go on, the rest is set aside up to the most a memory holds; a
    // reader still sending then is told of once the operation is over.
    QTest::addColumn<QStringList>("messages");
    const QStringList stillSending{QStringLiteral("the reader did not stop sending")};
    QTest::newRow("identification")
        << "Command1" << 1 << "Text1" << QString(20, QChar(u'A')) << stillSending;
    QTest::newRow("write") << "Command2" << 3 << "Text3"
                           << "abc" << QStringList();
    QTest::newRow("read") << "Command3" << 10 << "Text4" << QString(10, QChar(u'A'))
                          << QStringList();
    QTest::newRow("dump") << "Command4" << 1 << "Text12" << QString(20, QChar(u'A'))
                          << stillSending;
}

void TestRobustness::floodedLine()
{
    QFETCH(QString, button);
    QFETCH(int, commands);
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);

    WindowHarness h;
    prepare(h);
    const std::string flood(1 << 20, 'A'); // a megabyte, no CR
    h.sim.setResponder([flood](const std::string &) { return SimReply::bytes(flood); });
    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    h.click(button.toLatin1().constData());

    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.catcher.texts(), messages);
    // The answers come from the flood itself, so the last command may still be on its way
    // to the reader when the operation is over.
    QTRY_COMPARE(h.commands().size(), commands);
    QCOMPARE(h.text(field.toLatin1().constData()), shown);
    QVERIFY(!h.portOpen());
    QVERIFY2(residentBytes() - before < 64 * 1024 * 1024,
             qPrintable(QString::number(residentBytes() - before)));
}

void TestRobustness::floodWaitsInTheLineWhileAMessageIsUp()
{
    WindowHarness h;
    prepare(h);
    // The first status says the write failed, and the reader goes on sending.
    SimReply flood = SimReply::bytes(std::string(1, ReaderSim::kWriteFailed));
    for (int i = 0; i < kFloodPieces; ++i)
        flood.then(std::string(kFloodPiece, 'A'), kFloodGap);
    h.sim.setResponder(atCommand(0, flood));
    const auto *comm1 = h.window.findChild<SerialControl *>(QStringLiteral("comm1"));
    QVERIFY(comm1);

    // The port stays open until the operator answers the message; meanwhile the program must
    // stop taking the flood in, so the emulator's count of bytes sent stands still.
    bool quiet = false;
    qint64 buffered = -1;
    std::size_t sent = 0;
    h.catcher.setOnShown([&] {
        QuietWatch watch([&h] { return h.sim.bytesSent(); });
        QTRY_VERIFY_WITH_TIMEOUT(watch.quietFor(kQuietSpell), kSettleLimitMs);
        quiet = true;
        buffered = comm1->bytesWaiting();
        sent = h.sim.bytesSent();
    });
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), QStringList{kWriteError});
    QVERIFY(quiet);
    QVERIFY2(buffered <= SerialControl::kReceiveLimit, qPrintable(QString::number(buffered)));
    QVERIFY2(sent < kMostSentWhileStopped, qPrintable(QString::number(sent)));
    QVERIFY(!h.portOpen());
}

// Past the receive limit the newest bytes wait in the line instead of pushing out the oldest;
// emptying the buffer before a command empties the line too.
void TestRobustness::newestBytesWaitInTheLine()
{
    WindowHarness h;
    auto *comm1 = h.window.findChild<SerialControl *>(QStringLiteral("comm1"));
    QVERIFY(comm1);
    const QByteArray older(SerialControl::kReceiveLimit, 'A');
    const QByteArray newer(kFloodTail, 'B');
    const std::size_t floodSize = static_cast<std::size_t>(older.size() + newer.size());
    QVERIFY2(comm1->open(CommPort::One), qPrintable(comm1->error()));

    // The older bytes fill the receive buffer, and the port stops reading; only then do the newer
    // ones come, to a line whose own buffers are empty and so hold them whole. Sent in one piece,
    // how much of the newer the line still had room for would depend on how far the port had
    // read when it stopped, which a busy machine changes.
    std::size_t sentBefore = 0;
    const auto fill = [&] {
        h.sim.setResponder(
            inTurn({SimReply::bytes(older.toStdString()), SimReply::bytes(newer.toStdString())}));
        sentBefore = h.sim.bytesSent();
        QVERIFY(comm1->send(QByteArrayLiteral("T\r")));
        QTRY_COMPARE_WITH_TIMEOUT(comm1->bytesWaiting(), SerialControl::kReceiveLimit,
                                  kFloodDeadline.count());
        QTRY_COMPARE_WITH_TIMEOUT(h.sim.bytesSent(), sentBefore + std::size_t(older.size()),
                                  kFloodDeadline.count());
        QVERIFY(comm1->send(QByteArrayLiteral("N\r")));
        QTRY_COMPARE_WITH_TIMEOUT(h.sim.bytesSent(), sentBefore + floodSize,
                                  kFloodDeadline.count());
    };

    fill();
    if (QTest::currentTestFailed())
        return;
    // Taken one at a time, as a reply is.
    QByteArray taken;
    while (comm1->bytesWaiting() > 0)
        taken += comm1->take(1);
    QCOMPARE(taken, older);
    QTRY_COMPARE(comm1->bytesWaiting(), newer.size());
    QCOMPARE(comm1->take(newer.size()), newer);

    fill();
    if (QTest::currentTestFailed())
        return;
    comm1->clearInput();
    QCOMPARE(comm1->bytesWaiting(), 0);
    h.sim.setResponder({});
    QVERIFY(comm1->send(QByteArrayLiteral("V\r")));
    const QByteArray identification("ZEM SIM READER 1.0\r");
    QTRY_COMPARE(comm1->bytesWaiting(), identification.size());
    QCOMPARE(comm1->take(identification.size()), identification);
    comm1->close();
}

void TestRobustness::lateBytesNeverJoinTheNextReply_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<SimReply>("late");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    const milliseconds late(700);
    QTest::newRow("identification after identification")
        << "Command1" << SimReply::bytes("LATE\r", late) << "Command1"
        << "Text1"
        << "ZEM SIM READER 1.0";
    QTest::newRow("read after read") << "Command3" << SimReply::bytes("\x05Z", late) << "Command3"
                                     << "Text4" << QString(10, QChar(0xFF));
    QTest::newRow("identification after dump")
        << "Command4" << SimReply::bytes("LATE DUMP", late) << "Command1"
        << "Text1"
        << "ZEM SIM READER 1.0";
    QTest::newRow("write after write")
        << "Command2" << SimReply::bytes("\x06", milliseconds(1000)) << "Command2"
        << "Text3"
        << "abc";
}

void TestRobustness::lateBytesNeverJoinTheNextReply()
{
    QFETCH(QString, first);
    QFETCH(SimReply, late);
    QFETCH(QString, second);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    WindowHarness h;
    prepare(h);
    h.sim.setResponder(atCommand(0, late));
    h.click(first.toLatin1().constData());
    QCOMPARE(h.catcher.texts().size(), 1); // the first gave up
    std::size_t lateBytes = 0;
    for (const ReaderSim::Step &step : late.steps)
        lateBytes += step.bytes.size();
    QTRY_VERIFY(h.sim.bytesSent() >= lateBytes);

    h.catcher.clear();
    h.click(second.toLatin1().constData());
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text(field.toLatin1().constData()), shown);
}

QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
