// Why and where an operation failed, through the real window: the message keeps its text, and
// the box's informative text says what ended the wait and how far the operation had come, all of
// it on the screen.

#include "commandset.h"
#include "failuredetail.h"
#include "messageboxroom.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"
#include "wireletters.h"

#include <QSerialPort>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

using End = Reply::End;
using Access = CommandSet::Access;

const SimReply kSilence = SimReply::silence();
const milliseconds kSoon(30);

SimReply silenceThenHangUp()
{
    return SimReply::silence().thenHangUp(kSoon);
}

// The letter the operation sends for the memory of this option.
char letterOf(Access access, const QString &option)
{
    const WireLetters::Memory &memory = WireLetters::ofOption(option);
    switch (access) {
    case Access::Write:
        return memory.write;
    case Access::Read:
        return memory.read;
    case Access::Dump:
        return memory.dump;
    }
    Q_UNREACHABLE();
}

} // namespace

class TestFailureMessages : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void dataShortenedWhileWriting();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
};

void TestFailureMessages::failures_data()
{
    // The wording of each detail is FailureDetail's, checked word for word on its own; here the
    // facts the operation hands it: which wait failed and how, where the operation stopped and
    // how far it had come.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    // The reader answers command atCommand (counted from 0) with reply, the others as its own.
    QTest::addColumn<int>("atCommand");
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("message");
    // The wait that failed: how it ended and what it had taken; for a read, whether it was the
    // data character's.
    QTest::addColumn<End>("end");
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<bool>("dataCharacter");
    QTest::addColumn<int>("stoppedAt");
    QTest::addColumn<int>("done");

    const QString none;
    const QByteArray nothing;
    QTest::newRow("identification, silent")
        << "Command1"
        << "Option7" << none << none << 0 << kSilence << kReaderError << End::TimeOut << nothing
        << false << 0 << 0;
    QTest::newRow("identification, two characters")
        << "Command1"
        << "Option7" << none << none << 0 << SimReply::bytes("AB") << kReaderError << End::TimeOut
        << QByteArray("AB") << false << 0 << 0;
    QTest::newRow("identification, line lost")
        << "Command1"
        << "Option7" << none << none << 0 << silenceThenHangUp() << kReaderError << End::LineLost
        << nothing << false << 0 << 0;

    QTest::newRow("write, silent at the fourth character")
        << "Command2"
        << "Option7"
        << "250"
        << "ABCDEFGHIJ" << 3 << kSilence << kCardErrorTimeout << End::TimeOut << nothing << false
        << 253 << 3;
    QTest::newRow("write, status code 2 at the seventh character")
        << "Command2"
        << "Option7"
        << "250"
        << "ABCDEFGHIJ" << 6 << SimReply::bytes("\x02") << kWriteError << End::CharacterLimit
        << QByteArray("\x02") << false << 256 << 6;
    QTest::newRow("write, status code 6 at once, 16-bit card")
        << "Command2"
        << "Option6"
        << "5"
        << "AB" << 0 << SimReply::bytes("\x06") << kNoCard << End::CharacterLimit
        << QByteArray("\x06") << false << 5 << 0;
    QTest::newRow("write, line lost at the third character")
        << "Command2"
        << "Option8"
        << "5"
        << "WXYZ" << 2 << silenceThenHangUp() << kCardErrorTimeout << End::LineLost << nothing
        << false << 7 << 2;

    QTest::newRow("read, no status") << "Command3"
                                     << "Option7"
                                     << "12" << none << 0 << kSilence << kCardErrorTimeout
                                     << End::TimeOut << nothing << false << 12 << 0;
    QTest::newRow("read, no data character at the fourth address")
        << "Command3"
        << "Option7"
        << "12" << none << 3 << SimReply::bytes("\x05") << kCardErrorTimeout << End::TimeOut
        << nothing << true << 15 << 3;
    QTest::newRow("read, status code 1 at the second address, internal memory")
        << "Command3"
        << "Option8"
        << "256" << none << 1 << SimReply::bytes("\x01") << kCardErrorStatus << End::CharacterLimit
        << QByteArray("\x01") << false << 257 << 1;
    QTest::newRow("read, status code 6 at the tenth address, 16-bit card")
        << "Command3"
        << "Option6"
        << "100" << none << 9 << SimReply::bytes("\x06") << kNoCard << End::CharacterLimit
        << QByteArray("\x06") << false << 109 << 9;
    QTest::newRow("read, line lost for the data character")
        << "Command3"
        << "Option7"
        << "12" << none << 0 << SimReply::bytes("\x05").thenHangUp(kSoon) << kCardErrorTimeout
        << End::LineLost << nothing << true << 12 << 0;

    QTest::newRow("dump, silent") << "Command4"
                                  << "Option7" << none << none << 0 << kSilence << kReaderError
                                  << End::TimeOut << nothing << false << 0 << 0;
    QTest::newRow("dump, status code 1, 16-bit card")
        << "Command4"
        << "Option6" << none << none << 0 << SimReply::bytes("\x01") << kReaderError << End::TimeOut
        << QByteArray("\x01") << false << 0 << 0;
    QTest::newRow("dump, status code 6, internal memory")
        << "Command4"
        << "Option8" << none << none << 0 << SimReply::bytes("\x06") << kNoCard << End::TimeOut
        << QByteArray("\x06") << false << 0 << 0;
    QTest::newRow("dump, line lost") << "Command4"
                                     << "Option7" << none << none << 0 << silenceThenHangUp()
                                     << kReaderError << End::LineLost << nothing << false << 0 << 0;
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
    QFETCH(End, end);
    QFETCH(QByteArray, taken);
    QFETCH(bool, dataCharacter);
    QFETCH(int, stoppedAt);
    QFETCH(int, done);

    WindowHarness h;
    const MessageBoxRoom room;
    h.select(device.toLatin1().constData());
    h.setText("Text2", address);
    h.setText("Text3", data);
    h.setText("Text5", address);
    h.sim.setResponder(::atCommand(atCommand, reply));
    h.click(button.toLatin1().constData());

    QCOMPARE(h.catcher.texts(), QStringList{message});
    // The reader that did not answer, or whose line went, is named by its device.
    const QString port = QString::fromStdString(h.sim.devicePath());
    Reply failed;
    failed.end = end;
    failed.bytes = taken;
    QString detail;
    if (button == QLatin1String("Command1")) {
        detail = FailureDetail::identification(failed, port);
    } else if (button == QLatin1String("Command2")) {
        ReaderExchanges::ByteWritten written;
        written.status = failed;
        detail = FailureDetail::write(written, letterOf(Access::Write, device), stoppedAt, done,
                                      static_cast<int>(data.size()), port);
    } else if (button == QLatin1String("Command3")) {
        ReaderExchanges::ByteRead read;
        if (dataCharacter) {
            read.status.end = End::CharacterLimit;
            read.status.bytes = QByteArray(1, ReaderSim::kGood);
            read.data = failed;
        } else {
            read.status = failed;
        }
        detail = FailureDetail::read(read, letterOf(Access::Read, device), stoppedAt, done, port);
    } else {
        detail = FailureDetail::dump(failed, letterOf(Access::Dump, device), port);
    }
    QVERIFY(!detail.isEmpty());
    QCOMPARE(h.catcher.seen().first().informativeText, detail);
    // And the box shows it whole, the device's name included.
    QCOMPARE(room.boxesSeen(), 1);
    QVERIFY2(room.problems().isEmpty(), qPrintable(room.problems().join(QStringLiteral("; "))));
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
    QTimer::singleShot(50, &h.window, [&h] { h.setText("Text3", QStringLiteral("ABCD")); });
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), QStringList{kWriteError});
    QCOMPARE(h.catcher.seen().first().informativeText,
             QStringLiteral("The reader sent status code 2. Stopped at address 7 of the 8bit "
                            "memory: 2 of 6 characters written."));
    QCOMPARE(h.commands(), (QStringList{u"y0005A\r"_s, u"y0006B\r"_s, u"y0007C\r"_s}));
}

void TestFailureMessages::portCannotBeOpened_data()
{
    QTest::addColumn<QString>("button");
    // The field the operation fills, what it held before and what it holds after: the read keeps
    // what it had, the identification and the dump empty theirs before they open the port.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Another program holds the port, or the port's device does not exist.
    QTest::addColumn<bool>("held");

    const QString old = QStringLiteral("from before");
    for (const bool held : {false, true}) {
        const char *why = held ? "held by another program" : "no such device";
        QTest::addRow("identification, %s", why) << "Command1"
                                                 << "Text1" << old << QString() << held;
        QTest::addRow("write, %s", why) << "Command2"
                                        << "Text3" << old << old << held;
        QTest::addRow("read, %s", why) << "Command3"
                                       << "Text4" << old << old << held;
        QTest::addRow("dump, %s", why) << "Command4"
                                       << "Text7" << old << QString() << held;
    }
}

void TestFailureMessages::portCannotBeOpened()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, held);

    WindowHarness h;
    const MessageBoxRoom room;
    QSerialPort other;
    if (held) {
        other.setPortName(QString::fromStdString(h.sim.ptyPath()));
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    } else {
        h.select("Option2");
    }
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text5", QStringLiteral("12"));
    h.setText(field.toLatin1().constData(), before);
    h.click(button.toLatin1().constData());

    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY(!h.catcher.seen().first().informativeText.isEmpty());
    // The reason, the device and how to choose another, all on the screen.
    QCOMPARE(room.boxesSeen(), 1);
    QVERIFY2(room.problems().isEmpty(), qPrintable(room.problems().join(QStringLiteral("; "))));
    QCOMPARE(h.text(field.toLatin1().constData()), after);
    // Nothing was sent, and no wait box came up for a port that never opened.
    QVERIFY(h.sim.received().empty());
    QVERIFY(h.waitBoxes.seen().isEmpty());
    // The holder's own open aside, the line is not open.
    other.close();
    QVERIFY(!h.portOpen());
}

QTEST_MAIN(TestFailureMessages)
#include "tst_failuremessages.moc"
