// What the operator reads under a failure's message, case by case: no window, no line.

#include "failuredetail.h"
#include "metatypes.h"

#include <QTest>

using End = Reply::End;

namespace {

// Builds by hand the outcome of a wait. In the slots that fetch a column named reply, the local
// variable hides this function.
Reply reply(End end, const QByteArray &bytes = QByteArray())
{
    Reply made;
    made.bytes = bytes;
    made.end = end;
    return made;
}

// The status that lets a read go on to its data character; the rows that fail at the data need it
// first.
const Reply kStatusGood = reply(End::CharacterLimit, QByteArray(1, '\x05'));
// The device the failures name where the reader did not answer or the line went.
const QString kDevice = QStringLiteral("/dev/ttyUSB0");

} // namespace

// Hands FailureDetail made-up outcomes and compares whole sentences. The failures test of
// tst_failuremessages builds its expected text by calling the same functions, so a wrong wording
// would pass there and has to be caught here. A changed sentence must be changed in these rows
// too.
class TestFailureDetail : public QObject
{
    Q_OBJECT

private slots:
    void identification_data();
    void identification();
    void write_data();
    void write();
    void read_data();
    void read();
    void dump_data();
    void dump();
};

void TestFailureDetail::identification_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("detail");

    QTest::newRow("silent") << reply(End::TimeOut) << "No answer from /dev/ttyUSB0 within 250 ms.";
    // The number decides between "character" and "characters", hence a row for one and a row for
    // two.
    QTest::newRow("one character, then silence")
        << reply(End::TimeOut, "A")
        << "Only 1 character came from /dev/ttyUSB0, then nothing within 250 ms; an "
           "identification has at least 3.";
    QTest::newRow("two characters, then silence")
        << reply(End::TimeOut, "AB")
        << "Only 2 characters came from /dev/ttyUSB0, then nothing within 250 ms; an "
           "identification has at least 3.";
    QTest::newRow("line lost at once")
        << reply(End::LineLost) << "The line to /dev/ttyUSB0 was lost before an answer came.";
    // What had already come changes the sentence: with no bytes the line was lost before an
    // answer, with two it was lost after 2 characters.
    QTest::newRow("line lost after two characters")
        << reply(End::LineLost, "AB")
        << "The line to /dev/ttyUSB0 was lost after 2 characters of the answer.";
    QTest::newRow("stopped") << reply(End::Aborted) << "The wait for the answer was stopped.";
    // The end decides, not the length: "AB" is shorter than the 3 characters an identification
    // has, yet a reply closed by its carriage return gives an empty detail.
    QTest::newRow("ended by its carriage return: no failure")
        << reply(End::CarriageReturn, "AB") << "";
}

void TestFailureDetail::identification()
{
    QFETCH(Reply, reply);
    QFETCH(QString, detail);
    QCOMPARE(FailureDetail::identification(reply, kDevice), detail);
}

void TestFailureDetail::write_data()
{
    QTest::addColumn<Reply>("status");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("detail");

    // The address is the one that failed and the count leaves it out: a write begun at 250 with 6
    // characters done stops at 256. A write's status is given 500 ms, the waits of a read 250 ms.
    QTest::newRow("silent, 8-bit card")
        << reply(End::TimeOut) << 'y' << 256 << 6 << 10
        << "No status from /dev/ttyUSB0 within 500 ms. Stopped at address 256 of the 8bit "
           "memory: 6 of 10 characters written.";
    // The raw byte is shown as a number, and the letter picks the memory's name: 'w' is the 16-bit
    // card, 'y' the 8-bit one and 'W' the internal memory.
    QTest::newRow("status code 2, 16-bit card")
        << reply(End::CharacterLimit, "\x02") << 'w' << 5 << 0 << 2
        << "The reader sent status code 2. Stopped at address 5 of the 16bit memory: 0 of 2 "
           "characters written.";
    // The total sets the singular here: "0 of 1 character".
    QTest::newRow("status code 6, internal memory, one character")
        << reply(End::CharacterLimit, "\x06") << 'W' << 999 << 0 << 1
        << "The reader sent status code 6. Stopped at address 999 of the eeprom memory: 0 of 1 "
           "character written.";
    QTest::newRow("line lost")
        << reply(End::LineLost) << 'y' << 13 << 1 << 3
        << "The line to /dev/ttyUSB0 was lost waiting for the status. Stopped at address 13 of "
           "the 8bit memory: 1 of 3 characters written.";
    // '-' is a dump's letter and names no memory for a write. The sentence then leaves the memory
    // out and keeps the address and the count.
    QTest::newRow("a letter of no memory")
        << reply(End::TimeOut) << '-' << 7 << 2 << 4
        << "No status from /dev/ttyUSB0 within 500 ms. Stopped at address 7: 2 of 4 characters "
           "written.";
}

void TestFailureDetail::write()
{
    QFETCH(Reply, status);
    QFETCH(char, letter);
    QFETCH(int, address);
    QFETCH(int, written);
    QFETCH(int, total);
    QFETCH(QString, detail);

    // A write has one wait per character, so the status alone describes the failure.
    ReaderExchanges::ByteWritten byte;
    byte.status = status;
    QCOMPARE(FailureDetail::write(byte, letter, address, written, total, kDevice), detail);
}

void TestFailureDetail::read_data()
{
    QTest::addColumn<Reply>("status");
    QTest::addColumn<std::optional<Reply>>("data");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("detail");

    // An empty optional says that the wait for the data was not reached. It needs its full type,
    // because a row's value must have exactly the type of its column; the replies below are
    // wrapped for the same reason.
    const std::optional<Reply> none;
    QTest::newRow("no status")
        << reply(End::TimeOut) << none << 'x' << 12 << 0
        << "No status from /dev/ttyUSB0 within 250 ms. Stopped at address 12 of the 8bit "
           "memory: 0 of 10 characters read.";
    // The status is good and the second wait failed, so the sentence must speak of the data. The
    // read began at 256: three characters came, and 259 is the one that did not.
    QTest::newRow("no data character")
        << kStatusGood << std::optional<Reply>(reply(End::TimeOut)) << 'r' << 259 << 3
        << "The status came, then no data character from /dev/ttyUSB0 within 250 ms. Stopped at "
           "address 259 of the 16bit memory: 3 of 10 characters read.";
    QTest::newRow("status code 1")
        << reply(End::CharacterLimit, "\x01") << none << 'R' << 0 << 0
        << "The reader sent status code 1. Stopped at address 0 of the eeprom memory: 0 of 10 "
           "characters read.";
    QTest::newRow("status code 6")
        << reply(End::CharacterLimit, "\x06") << none << 'x' << 15 << 3
        << "The reader sent status code 6. Stopped at address 15 of the 8bit memory: 3 of 10 "
           "characters read.";
    QTest::newRow("line lost for the status")
        << reply(End::LineLost) << none << 'x' << 21 << 9
        << "The line to /dev/ttyUSB0 was lost waiting for the status. Stopped at address 21 of "
           "the 8bit memory: 9 of 10 characters read.";
    // The same lost line as in the row above, but after a good status, so the text says which of
    // the two waits it cut off.
    QTest::newRow("line lost for the data character")
        << kStatusGood << std::optional<Reply>(reply(End::LineLost)) << 'x' << 30 << 0
        << "The status came, then the line to /dev/ttyUSB0 was lost. Stopped at address 30 of the "
           "8bit memory: 0 of 10 characters read.";
}

void TestFailureDetail::read()
{
    QFETCH(Reply, status);
    QFETCH(std::optional<Reply>, data);
    QFETCH(char, letter);
    QFETCH(int, address);
    QFETCH(int, read);
    QFETCH(QString, detail);

    ReaderExchanges::ByteRead byte;
    byte.status = status;
    // Passed on as it is, empty or not: its presence tells a failure at the data from one at the
    // status.
    byte.data = data;
    QCOMPARE(FailureDetail::read(byte, letter, address, read, kDevice), detail);
}

void TestFailureDetail::dump_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("detail");

    QTest::newRow("silent, 8-bit card")
        << reply(End::TimeOut) << '-'
        << "No answer from /dev/ttyUSB0 within 250 ms to the dump of the 8bit memory.";
    // A refused dump is one status byte followed by silence, so it ends by time-out just as a
    // silent reader does. The byte that came tells the two apart.
    QTest::newRow("status code 1, 16-bit card")
        << reply(End::TimeOut, "\x01") << '='
        << "The reader sent status code 1 in place of the dump of the 16bit memory.";
    QTest::newRow("status code 6, internal memory")
        << reply(End::TimeOut, "\x06") << '+'
        << "The reader sent status code 6 in place of the dump of the eeprom memory.";
    QTest::newRow("line lost at once")
        << reply(End::LineLost) << '-'
        << "The line to /dev/ttyUSB0 was lost before the dump of the 8bit memory brought any "
           "data.";
    // Two facts in one sentence: the refusal that came first and the loss of the line after it.
    // Without the byte, as in the row above, the loss stands alone.
    QTest::newRow("status code 6, then the line lost")
        << reply(End::LineLost, "\x06") << '-'
        << "The reader sent status code 6 in place of the dump of the 8bit memory, then the line "
           "to /dev/ttyUSB0 was lost.";
    // 'x' is the letter of a read, so it names no memory here and the sentence ends at "the dump".
    QTest::newRow("a letter of no memory")
        << reply(End::TimeOut) << 'x' << "No answer from /dev/ttyUSB0 within 250 ms to the dump.";
    // The carriage return makes the reply complete, so even a byte that would otherwise be a
    // refusal, 0x06, gives no detail.
    QTest::newRow("ended by its carriage return: no failure")
        << reply(End::CarriageReturn, "\x06") << '-' << "";
}

void TestFailureDetail::dump()
{
    QFETCH(Reply, reply);
    QFETCH(char, letter);
    QFETCH(QString, detail);
    // Unlike a write or a read, a dump passes no address and no count; the letter serves to name
    // the memory.
    QCOMPARE(FailureDetail::dump(reply, letter, kDevice), detail);
}

// The sentences are made from plain values, so the test runs without an application object.
QTEST_APPLESS_MAIN(TestFailureDetail)

#include "tst_failuredetail.moc"
