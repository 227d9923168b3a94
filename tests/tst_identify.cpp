// Reader identification through the real window: the button, the line and the messages.

#include "glyphcheck.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "processcpu.h"
#include "responders.h"
#include "windowharness.h"

#include <QLineEdit>
#include <QTest>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {
// The whole line traffic expected from one identification. The tests compare everything a reader
// received with it, so a repeated or additional command fails them.
const std::string kIdentify = "V\r";
} // namespace

// Each test builds its own window and caught messages. The checks read the result straight after
// the click, so an operation must be over by the time the click returns.
class TestIdentify : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void emulatorsOwnAnswer();
    void everyByteShowsAsOneCharacter_data();
    void everyByteShowsAsOneCharacter();
    void secondPort();
    void readerSilentTakesAboutTheTimeout();
    void readerVanishesMidReply();
};

void TestIdentify::replies_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList error{kReaderError};
    QTest::newRow("three letters and CR") << SimReply::bytes("ABC\r") << "ABC" << none;
    QTest::newRow("CR alone") << SimReply::bytes("\r") << "" << none;
    // Of the letters A to Y the box keeps A to T: the reply ends at twenty characters without a
    // carriage return, and that is no error.
    QTest::newRow("25 characters without CR")
        << SimReply::bytes("ABCDEFGHIJKLMNOPQRSTUVWXY") << "ABCDEFGHIJKLMNOPQRST" << none;
    // The boundary for a reply that silence cuts short: two characters are an error and leave the
    // box empty, three are taken as an identification.
    QTest::newRow("two characters then silence") << SimReply::bytes("AB") << "" << error;
    QTest::newRow("three characters then silence") << SimReply::bytes("ABC") << "ABC" << none;
    QTest::newRow("silence") << SimReply::silence() << "" << error;
    // Four waits of 120 ms make 480 ms, more than the 250 ms time-out, though no single wait
    // reaches it. The time-out must therefore run from byte to byte and not over the whole reply.
    QTest::newRow("slow but steady") << SimReply::bytes("R", milliseconds(120))
                                            .then("D", milliseconds(120))
                                            .then("R", milliseconds(120))
                                            .then("\r", milliseconds(120))
                                     << "RDR" << none;
    QTest::newRow("markup shown as it came") << SimReply::bytes("<b>x</b>\r") << "<b>x</b>" << none;
}

void TestIdentify::replies()
{
    QFETCH(SimReply, reply);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);

    WindowHarness h;
    // Without old text, a row that expects an empty box would also pass if the operation never
    // touched it.
    h.setText("Text1", QStringLiteral("from before"));
    h.sim.setResponder(always(reply));
    h.click("Command1");

    QCOMPARE(h.text("Text1"), shown);
    QCOMPARE(h.catcher.texts(), messages);
    // When a message appears the wait box must already be gone. Rows without messages skip this
    // loop.
    for (const auto &seen : h.catcher.seen()) {
        QVERIFY(seen.title.isEmpty());
        QVERIFY(seen.plainText);
        QVERIFY(!seen.waitBoxShown);
    }
    QCOMPARE(h.sim.received(), kIdentify);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

void TestIdentify::emulatorsOwnAnswer()
{
    WindowHarness h;
    h.click("Command1");
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
    QVERIFY(h.catcher.texts().isEmpty());
}

void TestIdentify::everyByteShowsAsOneCharacter_data()
{
    QTest::addColumn<QByteArray>("identification");
    QTest::newRow("control bytes") << QByteArray("\x01"
                                                 "ID\x05\x06\x09\x0A\x0B\x1B\x1F\x7F");
    QTest::newRow("code page bytes") << QByteArray("\x80\x81\x8D\x8F\x90\x9D\x9F");
    // A hex escape swallows every hex digit that follows, so \xA0 directly before B would read as
    // one number. Splitting the literal ends the escape.
    QTest::newRow("no-break space and soft hyphen") << QByteArray("A\xA0"
                                                                  "B\xAD"
                                                                  "C\xFF");
    // The size is needed because a QByteArray made from a bare pointer stops at the first NUL:
    // three letters, the NUL and three more characters make 7.
    QTest::newRow("NUL inside") << QByteArray("ZEM\x00"
                                              "1.0",
                                              7);
}

void TestIdentify::everyByteShowsAsOneCharacter()
{
    QFETCH(QByteArray, identification);
    WindowHarness h;
    h.sim.setResponder([identification](const std::string &) {
        return SimReply::bytes(identification.toStdString() + "\r");
    });
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList());
    // The program reads back the bytes as they came; the box shows one character for each.
    QCOMPARE(h.text("Text1"), QString::fromLatin1(identification));
    const QString shown = h.shown("Text1");
    QCOMPARE(shown.size(), identification.size());
    // The returned text is empty when the font can draw everything, and otherwise serves as the
    // failure message.
    const QString fault = undrawable(shown, h.find("Text1")->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestIdentify::secondPort()
{
    ReaderSim::Options options;
    options.identification = "SECOND";
    // Declared before the window, so it is destroyed after it and the port's device outlives its
    // user.
    ReaderSim second(options);
    QVERIFY(second.start());
    WindowHarness h(QString::fromStdString(second.devicePath()));
    h.select("Option2");
    h.click("Command1");
    QCOMPARE(h.text("Text1"), QStringLiteral("SECOND"));
    QCOMPARE(second.received(), kIdentify);
    // An empty record here shows that the option button, and not just the answer, decided which
    // port was used.
    QVERIFY(h.sim.received().empty());

    h.select("Option1");
    h.click("Command1");
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
    QCOMPARE(h.sim.received(), kIdentify);
}

void TestIdentify::readerSilentTakesAboutTheTimeout()
{
    WindowHarness h;
    h.sim.setResponder(always(SimReply::silence()));
    h.catcher.clear();
    QElapsedTimer clock;
    clock.start();
    const auto before = processCpuTime();
    h.click("Command1");
    const auto used = processCpuTime() - before;
    // Waiting for the time-out costs next to nothing; a polling wait would burn all 250 ms.
    QCOMPARE(h.catcher.texts(), QStringList{kReaderError});
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    // The second on top of the time-out leaves room for a loaded machine.
    QVERIFY2(clock.elapsed() < 250 + 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(used < milliseconds(125), qPrintable(QString::number(used.count())));
}

void TestIdentify::readerVanishesMidReply()
{
    WindowHarness h;
    // Two characters are too few for an identification, so the hang-up after them must end in the
    // reader error.
    h.sim.setResponder(
        [](const std::string &) { return SimReply::bytes("AB").thenHangUp(milliseconds(50)); });
    const auto before = processCpuTime();
    QElapsedTimer clock;
    clock.start();
    h.click("Command1");
    const auto used = processCpuTime() - before;
    QCOMPARE(h.catcher.texts(), QStringList{kReaderError});
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(used < milliseconds(500), qPrintable(QString::number(used.count())));
    QVERIFY(!h.portOpen());

    // No storm and no second box while the window idles on the dead line.
    QTest::qWait(100);
    QCOMPARE(h.catcher.texts().size(), 1);

    // The device is gone now, so the port fails to open. The catcher was not cleared, hence both
    // messages in order.
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), (QStringList{kReaderError, kUnableToOpen}));
}

QTEST_MAIN(TestIdentify)
#include "tst_identify.moc"
