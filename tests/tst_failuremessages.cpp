// Why and where an operation failed, through the real window: the message keeps its text, and
// the box's informative text says what ended the wait and how far the operation had come.

#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"

#include <QTest>
#include <QTimer>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(ReaderSim::Reply)

using namespace OperatorTexts;

namespace {

const SimReply kSilence = SimReply::silence();
const milliseconds kSoon(30);

SimReply silenceThenHangUp()
{
    return SimReply::silence().thenHangUp(kSoon);
}

} // namespace

class TestFailureMessages : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void dataShortenedWhileWriting();
};

void TestFailureMessages::failures_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    // The reader answers command atCommand (counted from 0) with reply, the others as its own.
    QTest::addColumn<int>("atCommand");
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    const QString none;
    QTest::newRow("identification, silent")
        << "Command1"
        << "Option7" << none << none << 0 << kSilence << kReaderError
        << "No answer from DEVICE within 250 ms.";
    QTest::newRow("identification, two characters")
        << "Command1"
        << "Option7" << none << none << 0 << SimReply::bytes("AB") << kReaderError
        << "Only 2 characters came from DEVICE, then nothing within 250 ms; an identification has "
           "at least "
           "3.";
    QTest::newRow("identification, line lost")
        << "Command1"
        << "Option7" << none << none << 0 << silenceThenHangUp() << kReaderError
        << "The line to DEVICE was lost before an answer came.";

    QTest::newRow("write, silent at the fourth character")
        << "Command2"
        << "Option7"
        << "250"
        << "ABCDEFGHIJ" << 3 << kSilence << kCardErrorTimeout
        << "No status from DEVICE within 500 ms. Stopped at address 253 of the 8bit memory: 3 of "
           "10 "
           "characters written.";
    QTest::newRow("write, status code 2 at the seventh character")
        << "Command2"
        << "Option7"
        << "250"
        << "ABCDEFGHIJ" << 6 << SimReply::bytes("\x02") << kWriteError
        << "The reader sent status code 2. Stopped at address 256 of the 8bit memory: 6 of 10 "
           "characters written.";
    QTest::newRow("write, status code 6 at once, 16-bit card")
        << "Command2"
        << "Option6"
        << "5"
        << "AB" << 0 << SimReply::bytes("\x06") << kNoCard
        << "The reader sent status code 6. Stopped at address 5 of the 16bit memory: 0 of 2 "
           "characters written.";
    QTest::newRow("write, line lost at the third character")
        << "Command2"
        << "Option8"
        << "5"
        << "WXYZ" << 2 << silenceThenHangUp() << kCardErrorTimeout
        << "The line to DEVICE was lost waiting for the status. Stopped at address 7 of the eeprom "
           "memory: "
           "2 of 4 characters written.";

    QTest::newRow("read, no status")
        << "Command3"
        << "Option7"
        << "12" << none << 0 << kSilence << kCardErrorTimeout
        << "No status from DEVICE within 250 ms. Stopped at address 12 of the 8bit memory: 0 of 10 "
           "characters read.";
    QTest::newRow("read, no data character at the fourth address")
        << "Command3"
        << "Option7"
        << "12" << none << 3 << SimReply::bytes("\x05") << kCardErrorTimeout
        << "The status came, then no data character from DEVICE within 250 ms. Stopped at address "
           "15 of the "
           "8bit memory: 3 of 10 characters read.";
    QTest::newRow("read, status code 1 at the second address, internal memory")
        << "Command3"
        << "Option8"
        << "256" << none << 1 << SimReply::bytes("\x01") << kCardErrorStatus
        << "The reader sent status code 1. Stopped at address 257 of the eeprom memory: 1 of 10 "
           "characters read.";
    QTest::newRow("read, status code 6 at the tenth address, 16-bit card")
        << "Command3"
        << "Option6"
        << "100" << none << 9 << SimReply::bytes("\x06") << kNoCard
        << "The reader sent status code 6. Stopped at address 109 of the 16bit memory: 9 of 10 "
           "characters read.";
    QTest::newRow("read, line lost for the data character")
        << "Command3"
        << "Option7"
        << "12" << none << 0 << SimReply::bytes("\x05").thenHangUp(kSoon) << kCardErrorTimeout
        << "The status came, then the line to DEVICE was lost. Stopped at address 12 of the 8bit "
           "memory: 0 "
           "of 10 characters read.";

    QTest::newRow("dump, silent")
        << "Command4"
        << "Option7" << none << none << 0 << kSilence << kReaderError
        << "No answer from DEVICE within 250 ms to the dump of the 8bit memory.";
    QTest::newRow("dump, status code 1, 16-bit card")
        << "Command4"
        << "Option6" << none << none << 0 << SimReply::bytes("\x01") << kReaderError
        << "The reader sent status code 1 in place of the dump of the 16bit memory.";
    QTest::newRow("dump, status code 6, internal memory")
        << "Command4"
        << "Option8" << none << none << 0 << SimReply::bytes("\x06") << kNoCard
        << "The reader sent status code 6 in place of the dump of the eeprom memory.";
    QTest::newRow("dump, line lost")
        << "Command4"
        << "Option7" << none << none << 0 << silenceThenHangUp() << kReaderError
        << "The line to DEVICE was lost before the dump of the 8bit memory brought any data.";
}

void TestFailureMessages::failures()
{
    QFETCH(QString, button);
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(int, atCommand);
    QFETCH(SimReply, reply);
    QFETCH(QString, message);
    QFETCH(QString, detail);

    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.setText("Text2", address);
    h.setText("Text3", data);
    h.setText("Text5", address);
    h.sim.setResponder(::atCommand(atCommand, reply));
    h.click(button.toLatin1().constData());

    QCOMPARE(h.catcher.texts(), QStringList{message});
    // The reader that did not answer, or whose line went, is named by its device.
    QCOMPARE(h.catcher.seen().first().informativeText,
             QString(detail).replace(QStringLiteral("DEVICE"),
                                     QString::fromStdString(h.sim.devicePath())));
    // Nothing was sent after the command that failed.
    QCOMPARE(h.commands().size(), atCommand + 1);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

void TestFailureMessages::dataShortenedWhileWriting()
{
    // The operator cuts the data from six characters to four while the first one waits for its
    // status; the reader refuses the third. The count is the one the write started with.
    WindowHarness h;
    h.sim.setResponder(inTurn({SimReply::bytes("\x05", milliseconds(200)), SimReply::bytes("\x05"),
                               SimReply::bytes("\x02")}));
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("ABCDEF"));
    QTimer::singleShot(50, h.window.get(), [&h] { h.setText("Text3", QStringLiteral("ABCD")); });
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), QStringList{kWriteError});
    QCOMPARE(h.catcher.seen().first().informativeText,
             QStringLiteral("The reader sent status code 2. Stopped at address 7 of the 8bit "
                            "memory: 2 of 6 characters written."));
    QCOMPARE(h.commands(), (QStringList{"y0005A\r", "y0006B\r", "y0007C\r"}));
}

QTEST_MAIN(TestFailureMessages)
#include "tst_failuremessages.moc"
