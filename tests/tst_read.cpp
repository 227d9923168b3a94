// Card read through the real window: ten addresses, the status and data characters, the wait
// box and the refusals.

#include "glyphcheck.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QTest>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

const QString kRange = QStringLiteral("address must be a number from 0 to 32758");

// How long a read waits for its status character and then for its data character, each.
constexpr milliseconds kReadWait{250};
// A character that comes this long after the one before is still taken: the emulator's thread
// has the rest of the wait to wake and send it on a busy machine.
constexpr milliseconds kJustInside{180};
// One that comes this long after is a time-out, however long the machine takes to notice it.
constexpr milliseconds kWellAfter{750};
// A status that comes after this delay, for a wait for the data that starts from it.
constexpr milliseconds kStatusLate{100};

// Past the scripted replies, status good and the letter 'a' + n for command n.
ReaderSim::Responder lettersAfter(QList<SimReply> replies)
{
    // The index counts commands from zero over the whole read, scripted replies included: after
    // one scripted reply the next letter is 'b', not 'a', so a letter in Text4 tells which command
    // it answered.
    return inTurn(std::move(replies), [](int index) -> std::optional<SimReply> {
        return SimReply::bytes(std::string{'\x05', static_cast<char>('a' + index)});
    });
}

SimReply good(char data)
{
    return SimReply::bytes(std::string{'\x05', data});
}

QStringList readCommands(char letter, int from)
{
    QStringList commands;
    for (int address = from; address < from + 10; ++address)
        commands
            << QStringLiteral("%1%2\r").arg(QLatin1Char(letter)).arg(address, 4, 10, QChar(u'0'));
    return commands;
}

} // namespace

class TestRead : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void answers_data();
    void answers();
    void waitsForEachCharacter_data();
    void waitsForEachCharacter();
    void timeOutComesNoSoonerThanTheWait_data();
    void timeOutComesNoSoonerThanTheWait();
    void highestAddress();
    void everyByteShowsAsOneCharacter_data();
    void everyByteShowsAsOneCharacter();
    void refusals_data();
    void refusals();
    void otherBlanksMakeNoNumber_data();
    void otherBlanksMakeNoNumber();
};

void TestRead::commands_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("8-bit card from 12") << "Option7"
                                        << "12" << readCommands('x', 12);
    QTest::newRow("16-bit card") << "Option6"
                                 << "12" << readCommands('r', 12);
    QTest::newRow("internal memory") << "Option8"
                                     << "12" << readCommands('R', 12);
    QTest::newRow("spaces around 12") << "Option7"
                                      << "  12 " << readCommands('x', 12);
    QTest::newRow("leading zeros") << "Option7"
                                   << "0000995" << readCommands('x', 995);
    QTest::newRow("into five digits") << "Option6"
                                      << "9995" << readCommands('r', 9995);
}

void TestRead::commands()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QStringList, sent);

    WindowHarness h;
    h.sim.setResponder(lettersAfter({}));
    h.select(device.toLatin1().constData());
    h.setText("Text5", address);
    // Old text that must be gone afterwards; otherwise the new characters would be added to it.
    h.setText("Text4", QStringLiteral("old"));
    h.click("Command3");

    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.received(), sent.join(QString()));
    QCOMPARE(h.text("Text4"), QStringLiteral("abcdefghij"));
    QCOMPARE(h.text("Text5"), address.trimmed());
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    QCOMPARE(h.waitBoxes.seen().first().caption, QStringLiteral("READ"));
    QCOMPARE(h.waitBoxes.seen().first().text,
             QStringLiteral("Reading from Smart Card - Please Wait"));
    QVERIFY(h.waitBoxes.seen().first().probe);
}

void TestRead::answers_data()
{
    QTest::addColumn<QList<SimReply>>("replies");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("messages");

    const SimReply silence = SimReply::silence();
    // The fourth status, 06, ends the read: four commands are sent and the three characters
    // already read stay in the box.
    QTest::newRow("no card at the fourth")
        << QList<SimReply>{good('a'), good('b'), good('c'), SimReply::bytes("\x06")} << 4 << "abc"
        << QStringList{kNoCard};
    QTest::newRow("code 1 at the first")
        << QList<SimReply>{SimReply::bytes("\x01")} << 1 << "" << QStringList{kCardErrorStatus};
    QTest::newRow("code 1 at the third")
        << QList<SimReply>{good('a'), good('b'), SimReply::bytes("\x01")} << 3 << "ab"
        << QStringList{kCardErrorStatus};
    QTest::newRow("silent for the status")
        << QList<SimReply>{good('a'), silence} << 2 << "a" << QStringList{kCardErrorTimeout};
    QTest::newRow("status but no data")
        << QList<SimReply>{SimReply::bytes("\x05")} << 1 << "" << QStringList{kCardErrorTimeout};
    QTest::newRow("data too late")
        << QList<SimReply>{SimReply::bytes("\x05").then("z", milliseconds(500))} << 1 << ""
        << QStringList{kCardErrorTimeout};
    // Of the statuses tried here only 01 and 06 stop the read; 02, ? and CR pass as 05 does, and
    // the byte after them is shown as data.
    QTest::newRow("code 2 as status goes on")
        << QList<SimReply>{SimReply::bytes("\x02Q")} << 10 << "Qbcdefghij" << QStringList();
    QTest::newRow("other status goes on")
        << QList<SimReply>{SimReply::bytes("?Q")} << 10 << "Qbcdefghij" << QStringList();
    QTest::newRow("CR as status goes on")
        << QList<SimReply>{SimReply::bytes("\rQ")} << 10 << "Qbcdefghij" << QStringList();
    // The CR uses up the second address without a character, so the third command's 'c' follows
    // 'a' and ten commands give nine characters.
    QTest::newRow("CR as data adds nothing but counts")
        << QList<SimReply>{good('a'), SimReply::bytes("\x05\r")} << 10 << "acdefghij"
        << QStringList();
    // A delay of 120 ms for either byte is within the wait, while the 500 ms of the late data row
    // is not; a changed time limit has to keep both rows true.
    QTest::newRow("data a little slow")
        << QList<SimReply>{SimReply::bytes("\x05", milliseconds(120)).then("Q", milliseconds(120))}
        << 10 << "Qbcdefghij" << QStringList();
    QTest::newRow("no card at once")
        << QList<SimReply>{SimReply::bytes("\x06")} << 1 << "" << QStringList{kNoCard};
}

void TestRead::answers()
{
    QFETCH(QList<SimReply>, replies);
    QFETCH(int, commandsSent);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);

    WindowHarness h;
    h.sim.setResponder(lettersAfter(replies));
    h.setText("Text5", QStringLiteral("100"));
    h.click("Command3");

    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands().size(), commandsSent);
    QCOMPARE(h.text("Text4"), shown);
    // A message comes up while the wait box is still shown and the port still open; both are gone
    // once the click returns. Without messages the two loops have nothing to check.
    for (const MessageBoxCatcher::Seen &seen : h.catcher.seen())
        QVERIFY(seen.waitBoxShown);
    for (const bool open : h.portOpenAtMessage)
        QVERIFY(open);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

void TestRead::waitsForEachCharacter_data()
{
    QTest::addColumn<SimReply>("first");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("status just inside the wait")
        << SimReply::bytes("\x05", kJustInside).then("Q") << 10 << "Qbcdefghij" << QStringList();
    QTest::newRow("data just inside the wait")
        << SimReply::bytes("\x05").then("Q", kJustInside) << 10 << "Qbcdefghij" << QStringList();
    QTest::newRow("both just inside their waits")
        << SimReply::bytes("\x05", kJustInside).then("Q", kJustInside) << 10 << "Qbcdefghij"
        << QStringList();
    QTest::newRow("status well after the wait")
        << SimReply::bytes("\x05Q", kWellAfter) << 1 << "" << QStringList{kCardErrorTimeout};
    QTest::newRow("data well after the wait") << SimReply::bytes("\x05").then("Q", kWellAfter) << 1
                                              << "" << QStringList{kCardErrorTimeout};
}

void TestRead::waitsForEachCharacter()
{
    QFETCH(SimReply, first);
    QFETCH(int, commandsSent);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);

    WindowHarness h;
    h.sim.setResponder(lettersAfter({first}));
    h.setText("Text5", QStringLiteral("100"));
    h.click("Command3");

    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands().size(), commandsSent);
    QCOMPARE(h.text("Text4"), shown);
}

void TestRead::timeOutComesNoSoonerThanTheWait_data()
{
    QTest::addColumn<SimReply>("first");
    // The least time from the click to the message: the wait, after what the reader took.
    QTest::addColumn<int>("leastMs");

    QTest::newRow("no status") << SimReply::silence() << int(kReadWait.count());
    // The wait for the data starts when the status has come, not when the command went.
    QTest::newRow("a late status and no data")
        << SimReply::bytes("\x05", kStatusLate) << int((kStatusLate + kReadWait).count());
}

void TestRead::timeOutComesNoSoonerThanTheWait()
{
    QFETCH(SimReply, first);
    QFETCH(int, leastMs);

    WindowHarness h;
    h.sim.setResponder(lettersAfter({first}));
    h.setText("Text5", QStringLiteral("100"));
    // Every time taken is on the late side: the command goes after the click, and the emulator
    // sends the status no sooner than its delay after the command came.
    const qint64 clickedMs = h.catcher.elapsedMs();
    h.click("Command3");

    QCOMPARE(h.catcher.texts(), QStringList{kCardErrorTimeout});
    QCOMPARE(h.commands().size(), 1);
    const qint64 tookMs = h.catcher.seen().constFirst().elapsedMs - clickedMs;
    QVERIFY2(tookMs >= leastMs, qPrintable(QStringLiteral("the time-out came %1 ms after the "
                                                          "click, sooner than %2 ms")
                                               .arg(tookMs)
                                               .arg(leastMs)));
}

// The last start address allowed, whose tenth read is 32758 + 9 = 32767. No device is selected,
// and the x commands show that the 8-bit card is the default.
void TestRead::highestAddress()
{
    WindowHarness h;
    h.sim.setResponder(lettersAfter({}));
    h.setText("Text5", QStringLiteral("32758"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.commands().first(), QStringLiteral("x32758\r"));
    QCOMPARE(h.commands().last(), QStringLiteral("x32767\r"));
    QCOMPARE(h.commands().size(), 10);
}

void TestRead::everyByteShowsAsOneCharacter_data()
{
    // Ten bytes at address 0; a CR would read as no character, so none is here.
    QTest::addColumn<QByteArray>("card");
    // The length is passed because the first byte is zero, where a plain C string would end.
    QTest::newRow("control bytes") << QByteArray("\x00\x01\x05\x06\x09\x0A\x0B\x1B\x1F\x7F", 10);
    QTest::newRow("code page bytes") << QByteArray("\x80\x81\x8D\x8F\x90\x9D\x9F\x85\x95\x99");
    // The literal is split because B and C are hex digits and would be taken into the escape
    // before them.
    QTest::newRow("no-break space and soft hyphen") << QByteArray("A\xA0"
                                                                  "B\xAD\xAD"
                                                                  "C\xFF\xA0 -");
}

void TestRead::everyByteShowsAsOneCharacter()
{
    QFETCH(QByteArray, card);
    WindowHarness h;
    std::vector<std::uint8_t> memory(ReaderSim::kCard8Size, ReaderSim::kBlank);
    std::copy(card.cbegin(), card.cend(), memory.begin());
    h.sim.setMemory(ReaderSim::Memory::Card8, memory);
    h.setText("Text5", QStringLiteral("0"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    // Each character was appended to what the box held, read back as the bytes that came.
    QCOMPARE(h.text("Text4"), QString::fromLatin1(card));
    // What the box displays may differ from the bytes, but it needs one character per byte,
    // drawable in the box's own font; undrawable gives an empty string when it finds no fault.
    const QString shown = h.shown("Text4");
    QCOMPARE(shown.size(), card.size());
    const QString fault = undrawable(shown, h.find("Text4")->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestRead::refusals_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << kInsertAddress;
    // Spaces are trimmed first, so this counts as empty and gets the request for an address, not
    // the range message.
    QTest::newRow("only spaces") << "   " << kInsertAddress;
    QTest::newRow("letters") << "abc" << kRange;
    QTest::newRow("fraction") << "1.5" << kRange;
    QTest::newRow("negative") << "-1" << kRange;
    QTest::newRow("plus sign") << "+12" << kRange;
    QTest::newRow("space inside") << "1 2" << kRange;
    // Ten addresses from here would end at 32768, one past the end of the highest read.
    QTest::newRow("ten addresses do not fit") << "32759" << kRange;
    QTest::newRow("far too large") << "99999999999999999999" << kRange;
    QTest::newRow("hexadecimal") << "0x10" << kRange;
}

void TestRead::refusals()
{
    QFETCH(QString, address);
    QFETCH(QString, message);

    WindowHarness h;
    h.setText("Text5", address);
    // This text must survive: a refusal comes before the box is cleared, the port opened or the
    // wait box shown.
    h.setText("Text4", QStringLiteral("keep"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList{message});
    QCOMPARE(h.portOpenAtMessage, QList<bool>{false});
    QVERIFY(h.waitBoxes.seen().isEmpty());
    QVERIFY(h.sim.received().empty());
    QCOMPARE(h.text("Text4"), QStringLiteral("keep"));
    QCOMPARE(h.text("Text5"), address.trimmed());
}

void TestRead::otherBlanksMakeNoNumber_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("left");
    // The expected text is spelled out because QString::trimmed() would take away the tab and the
    // no-break space too, while the window trims plain spaces only.
    QTest::newRow("tab before") << "\t12"
                                << "\t12";
    QTest::newRow("no-break space after, spaces around")
        << QStringLiteral(" 12\u00A0 ") << QStringLiteral("12\u00A0");
}

void TestRead::otherBlanksMakeNoNumber()
{
    QFETCH(QString, address);
    QFETCH(QString, left);
    WindowHarness h;
    h.setText("Text5", address);
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList{kRange});
    QVERIFY(h.sim.received().empty());
    QVERIFY(h.waitBoxes.seen().isEmpty());
    // The spaces go, the other blank stays in the box for the operator to see.
    QCOMPARE(h.text("Text5"), left);
}

// The window needs an application object, which this macro creates before the tests run.
QTEST_MAIN(TestRead)
#include "tst_read.moc"
