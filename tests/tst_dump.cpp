// Memory dump through the real window: one command, the reply in eight rows, and the status
// characters that count only when they are the whole of a reply cut off by silence.

#include "operatortexts.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QTest>

using Reply = ReaderSim::Reply;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(ReaderSim::Reply)

using namespace OperatorTexts;

namespace {

// The rows top to bottom, left column then right, each showing 20 characters from its offset.
const char *const kRows[] = {"Text7",  "Text6",  "Text9",  "Text8",
                             "Text11", "Text10", "Text13", "Text12"};
constexpr int kRowLength = 20;

// A run of distinct printable characters, so each row's slice is unmistakable.
std::string pattern(int length)
{
    std::string bytes;
    for (int i = 0; i < length; ++i)
        bytes += static_cast<char>('!' + i % 90);
    return bytes;
}

QStringList rowsOf(const std::string &reply)
{
    const QString text = QString::fromLatin1(reply.data(), static_cast<qsizetype>(reply.size()));
    QStringList rows;
    for (int row = 0; row < 8; ++row)
        rows << text.mid(row * kRowLength, kRowLength);
    return rows;
}

} // namespace

class TestDump : public QObject
{
    Q_OBJECT

private slots:
    void letters_data();
    void letters();
    void replies_data();
    void replies();
    void fullReplyEndsWithoutWaitingForSilence();
    void failureClosesTheWaitBoxFirst_data();
    void failureClosesTheWaitBoxFirst();
    void portCannotBeOpened();
};

void TestDump::letters_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("sent");
    QTest::newRow("8-bit card") << "Option7"
                                << "-\r";
    QTest::newRow("16-bit card") << "Option6"
                                 << "=\r";
    QTest::newRow("internal memory") << "Option8"
                                     << "+\r";
}

void TestDump::letters()
{
    QFETCH(QString, device);
    QFETCH(QString, sent);
    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.click("Command4");
    QCOMPARE(h.received(), sent);
    QCOMPARE(h.catcher.texts(), QStringList());
    // A blank memory: 160 characters of 0xFF shown.
    QCOMPARE(h.text("Text12"), QString(kRowLength, QChar(0xFF)));
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    QCOMPARE(h.waitBoxes.seen().first().caption, QStringLiteral("READ"));
    QCOMPARE(h.waitBoxes.seen().first().text, QStringLiteral("Reading Smart Card - Please Wait"));
    QVERIFY(!h.waitBox());
    QVERIFY(!h.portOpen());
}

void TestDump::replies_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList empty = rowsOf("");
    QTest::newRow("256 characters") << Reply::bytes(pattern(256)) << rowsOf(pattern(160)) << none;
    QTest::newRow("45 characters then silence")
        << Reply::bytes(pattern(45)) << rowsOf(pattern(45)) << none;
    QTest::newRow("code 6 then CR") << Reply::bytes("\x06\r") << rowsOf("\x06") << none;
    QTest::newRow("code 6 alone") << Reply::bytes("\x06") << empty << QStringList{kNoCard};
    QTest::newRow("code 1 alone") << Reply::bytes("\x01") << empty << QStringList{kReaderError};
    QTest::newRow("code 2 alone is data") << Reply::bytes("\x02") << rowsOf("\x02") << none;
    QTest::newRow("code 5 alone is data") << Reply::bytes("\x05") << rowsOf("\x05") << none;
    QTest::newRow("code 6 and one more") << Reply::bytes("\x06x") << rowsOf("\x06x") << none;
    QTest::newRow("CR alone") << Reply::bytes("\r") << empty << none;
    QTest::newRow("silence") << Reply::silence() << empty << QStringList{kReaderError};
    QTest::newRow("ends at a CR") << Reply::bytes("abc\rdef") << rowsOf("abc") << none;
    QTest::newRow("slow but steady")
        << Reply::bytes("ab").then("cd", milliseconds(120)).then("\r", milliseconds(120))
        << rowsOf("abcd") << none;
}

void TestDump::replies()
{
    QFETCH(Reply, reply);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);

    WindowHarness h;
    for (const char *row : kRows)
        h.setText(row, QStringLiteral("old"));
    h.sim.setResponder([reply](const std::string &) { return reply; });
    h.click("Command4");

    QStringList shown;
    for (const char *row : kRows)
        shown << h.text(row);
    QCOMPARE(shown, rows);
    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands(), QStringList{"-\r"});
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

void TestDump::fullReplyEndsWithoutWaitingForSilence()
{
    WindowHarness h;
    h.sim.setResponder([](const std::string &) { return Reply::bytes(pattern(300)); });
    QElapsedTimer clock;
    clock.start();
    h.click("Command4");
    // Waiting for silence would take the 250 ms time-out at least.
    QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.text("Text7"), rowsOf(pattern(160)).first());
}

void TestDump::failureClosesTheWaitBoxFirst_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("no card") << Reply::bytes("\x06") << kNoCard;
    QTest::newRow("code 1") << Reply::bytes("\x01") << kReaderError;
    QTest::newRow("silence") << Reply::silence() << kReaderError;
}

void TestDump::failureClosesTheWaitBoxFirst()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    WindowHarness h;
    h.sim.setResponder([reply](const std::string &) { return reply; });
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList{message});
    // The wait box is gone before the message, the port is closed after it.
    QVERIFY(!h.catcher.seen().first().waitBoxShown);
    QCOMPARE(h.portOpenAtMessage, QList<bool>{true});
    QVERIFY(!h.portOpen());
    QCOMPARE(h.waitBoxes.seen().size(), 1);
}

void TestDump::portCannotBeOpened()
{
    WindowHarness h;
    h.select("Option2");
    h.setText("Text7", QStringLiteral("old"));
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList{"unable to open port"});
    QCOMPARE(h.text("Text7"), QString());
    QVERIFY(h.waitBoxes.seen().isEmpty());
}

QTEST_MAIN(TestDump)
#include "tst_dump.moc"
