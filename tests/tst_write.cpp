// Card write through the real window: the commands on the line, the reader's answers, the wait
// box and the refusals.

#include "commandset.h"
#include "imagebytes.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

// The reply after which the write goes on to the next character.
const SimReply kGood = SimReply::bytes("\x05");

// Commands as the harness gives them: each byte a Latin-1 character.
QStringList latin1(const QList<QByteArray> &commands)
{
    // Latin-1 maps bytes 0x00 to 0xFF one to one onto characters, so commands with bytes above
    // 0x7F can be compared as strings without loss.
    QStringList texts;
    for (const QByteArray &command : commands)
        texts << QString::fromLatin1(command);
    return texts;
}

// Copies count bytes of the simulated 8-bit card, starting at address from. The range must lie
// inside the card's memory, as nothing here checks it. The result owns its bytes and so outlives
// the local vector.
QByteArray cardBytes(const ReaderSim &sim, int from, int count)
{
    const std::vector<std::uint8_t> memory = sim.memory(ReaderSim::Memory::Card8);
    return QByteArray(reinterpret_cast<const char *>(memory.data()) + from, count);
}

// A reader whose memory reaches every address a command can name: what the emulator's memory
// holds it keeps there, the addresses past its end here. Written on the emulator's thread, read
// once the write is over.
class WholeAddressRange
{
public:
    explicit WholeAddressRange(ReaderSim::Memory memory, std::size_t emulated)
        : memory_(memory), emulated_(emulated),
          beyond_(std::make_shared<Beyond>(static_cast<std::size_t>(CommandSet::kHighestAddress) +
                                           1 - emulated))
    {}

    ReaderSim::Responder responder() const
    {
        const std::size_t emulated = emulated_;
        const std::shared_ptr<Beyond> beyond = beyond_;
        return [emulated, beyond](const std::string &command) -> std::optional<SimReply> {
            // letter, address, byte, carriage return
            const std::size_t address = std::stoul(command.substr(1, command.size() - 3));
            if (address < emulated)
                return std::nullopt;
            const std::lock_guard<std::mutex> lock(beyond->mutex);
            beyond->bytes.at(address - emulated) =
                static_cast<std::uint8_t>(command.at(command.size() - 2));
            return kGood;
        };
    }

    QByteArray bytes(const ReaderSim &sim, int from, int count) const
    {
        QByteArray all = ImageBytes::fromMemory(sim.memory(memory_));
        const std::lock_guard<std::mutex> lock(beyond_->mutex);
        all += ImageBytes::fromMemory(beyond_->bytes);
        return all.mid(from, count);
    }

private:
    struct Beyond
    {
        explicit Beyond(std::size_t size) : bytes(size, ReaderSim::kBlank) {}
        std::mutex mutex;
        std::vector<std::uint8_t> bytes;
    };

    ReaderSim::Memory memory_;
    std::size_t emulated_;
    std::shared_ptr<Beyond> beyond_;
};

} // namespace

class TestWrite : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void answers_data();
    void answers();
    void silentReaderTakesTheLongerTimeout();
    void emptyAddressOpensNothing();
    void emptyDataOpensAndCloses();
    void whatADumpShowsWritesItsBytesBack_data();
    void whatADumpShowsWritesItsBytesBack();
    void lastByteOnTheHighestAddress_data();
    void lastByteOnTheHighestAddress();
    void refusals_data();
    void refusals();
    void dataEditedWhileWriting_data();
    void dataEditedWhileWriting();
};

void TestWrite::commands_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("8-bit card, address 5, AB") << "Option7"
                                               << "5"
                                               << "AB" << QStringList{u"y0005A\r"_s, u"y0006B\r"_s};
    QTest::newRow("16-bit card") << "Option6"
                                 << "5"
                                 << "AB" << QStringList{u"w0005A\r"_s, u"w0006B\r"_s};
    QTest::newRow("internal memory") << "Option8"
                                     << "5"
                                     << "AB" << QStringList{u"W0005A\r"_s, u"W0006B\r"_s};
    QTest::newRow("address 0") << "Option7"
                               << "0"
                               << "Z" << QStringList{u"y0000Z\r"_s};
    QTest::newRow("crossing into four digits") << "Option6"
                                               << "999"
                                               << "12" << QStringList{u"w09991\r"_s, u"w10002\r"_s};
    QTest::newRow("leading zeros typed") << "Option7"
                                         << "007"
                                         << "q" << QStringList{u"y0007q\r"_s};
    QTest::newRow("spaces around the address") << "Option7"
                                               << " 12 "
                                               << "s" << QStringList{u"y0012s\r"_s};
    QTest::newRow("a space and a CR as data")
        << "Option8"
        << "1"
        << " \r" << QStringList{u"W0001 \r"_s, u"W0002\r\r"_s};
    // What the fields show for a byte writes that byte: code page 1252's characters, the control
    // pictures and the stand-ins for its unused places; a character of one byte stays that byte.
    QTest::newRow("code page 1252 as the fields show it")
        << "Option7"
        << "12" << QString::fromUtf8("€Œ™")
        << latin1({"y0012\x80\r", "y0013\x8C\r", "y0014\x99\r"});
    QTest::newRow("control pictures")
        << "Option7"
        << "0" << QString::fromUtf8("␀␍␡")
        << latin1({QByteArray("y0000\0\r", 7), "y0001\r\r", "y0002\x7F\r"});
    QTest::newRow("stand-ins of the unused places")
        << "Option7"
        << "0" << QString::fromUtf8("░▒▓█▄")
        << latin1({"y0000\x81\r", "y0001\x8D\r", "y0002\x8F\r", "y0003\x90\r", "y0004\x9D\r"});
    QTest::newRow("the hyphen that shows the soft hyphen")
        << "Option7"
        << "0" << QString::fromUtf8("‐") << latin1({"y0000\xAD\r"});
    QTest::newRow("characters of one byte keep it")
        << "Option7"
        << "0" << QString::fromLatin1("\x80\xE9\xA0")
        << latin1({"y0000\x80\r", "y0001\xE9\r", "y0002\xA0\r"});
}

void TestWrite::commands()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(QStringList, sent);

    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.setText("Text2", address);
    h.setText("Text3", data);
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), QStringList());
    // The list shows how the bytes divide into commands; the joined text below shows that the line
    // carried nothing besides them.
    QCOMPARE(h.commands(), sent);
    QCOMPARE(h.received(), sent.join(QString()));
    // Spaces around the address are gone from the field afterwards, while leading zeros stay: " 12
    // " becomes "12", "007" remains.
    QCOMPARE(h.text("Text2"), address.trimmed());
    QCOMPARE(h.text("Text3"), data);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    // The watcher also keeps boxes that have closed, so one is recorded although none is up any
    // more.
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    const WaitBoxWatcher::Seen box = h.waitBoxes.seen().first();
    QCOMPARE(box.caption, QStringLiteral("WRITE"));
    QCOMPARE(box.text, QStringLiteral("Writing to Smart Card - Please Wait"));
    QVERIFY(box.probe); // shown after the port was opened
    QCOMPARE(box.modality, Qt::NonModal);
    QVERIFY(!(box.flags & Qt::WindowCloseButtonHint));
    // The size comes to 336 by 51.
    QCOMPARE(box.geometry.size(), QSize(5040 / 15, 765 / 15));
}

// The data is always "abc", so three commands are the most a row can expect. Each row scripts as
// many replies as commandsSent, so a write that stops too late shows up in the count.
void TestWrite::answers_data()
{
    QTest::addColumn<QList<SimReply>>("replies");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<QStringList>("messages");

    const SimReply silence = SimReply::silence();
    QTest::newRow("all good") << QList<SimReply>{kGood, kGood, kGood} << 3 << QStringList();
    QTest::newRow("no card at the first")
        << QList<SimReply>{SimReply::bytes("\x06")} << 1 << QStringList{kNoCard};
    QTest::newRow("write error at the second")
        << QList<SimReply>{kGood, SimReply::bytes("\x02")} << 2 << QStringList{kWriteError};
    QTest::newRow("silent at the third")
        << QList<SimReply>{kGood, kGood, silence} << 3 << QStringList{kCardErrorTimeout};
    QTest::newRow("code 1 goes on")
        << QList<SimReply>{SimReply::bytes("\x01"), kGood, kGood} << 3 << QStringList();
    QTest::newRow("question mark goes on")
        << QList<SimReply>{SimReply::bytes("?"), SimReply::bytes("?"), SimReply::bytes("?")} << 3
        << QStringList();
    QTest::newRow("CR alone goes on")
        << QList<SimReply>{SimReply::bytes("\r"), kGood, kGood} << 3 << QStringList();
    // Were a later byte of the first answer taken, the write would stop after one command. Two
    // commands and the no-card message show that 0x05 let it go on and that the leftover bytes
    // were not taken as the second answer.
    QTest::newRow("only the first character of a long answer counts")
        << QList<SimReply>{SimReply::bytes("\x05\x06\x02"), SimReply::bytes("\x06")} << 2
        << QStringList{kNoCard};
}

void TestWrite::answers()
{
    QFETCH(QList<SimReply>, replies);
    QFETCH(int, commandsSent);
    QFETCH(QStringList, messages);

    WindowHarness h;
    h.sim.setResponder(inTurn(replies));
    h.setText("Text2", QStringLiteral("10"));
    h.setText("Text3", QStringLiteral("abc"));
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands().size(), commandsSent);
    // The message comes while the wait box is up and the port open; both close after the OK.
    for (const MessageBoxCatcher::Seen &seen : h.catcher.seen())
        QVERIFY(seen.waitBoxShown);
    // Rows without a message leave both loops nothing to check; the comparison of the texts above
    // covers them.
    for (const bool open : h.portOpenAtMessage)
        QVERIFY(open);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
    QCOMPARE(h.text("Text3"), QStringLiteral("abc"));
}

void TestWrite::silentReaderTakesTheLongerTimeout()
{
    WindowHarness h;
    h.sim.setResponder(
        [](const std::string &) { return SimReply::bytes("\x05", milliseconds(300)); });
    h.setText("Text2", QStringLiteral("1"));
    h.setText("Text3", QStringLiteral("ab"));
    h.click("Command2");
    // 300 ms is past a read's 250 ms but within the write's 500 ms, so both characters go.
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.commands().size(), 2);

    h.sim.setResponder(always(SimReply::silence()));
    h.sim.clearReceived();
    QElapsedTimer clock;
    clock.start();
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList{kCardErrorTimeout});
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(h.commands(), QStringList{u"y0001a\r"_s});
}

// An address of spaces counts as empty: the field is cleared and the message comes before the port
// is opened or a wait box shown.
void TestWrite::emptyAddressOpensNothing()
{
    WindowHarness h;
    h.setText("Text2", QStringLiteral("   "));
    h.setText("Text3", QStringLiteral("abc"));
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList{kInsertAddress});
    QCOMPARE(h.portOpenAtMessage, QList<bool>{false});
    QCOMPARE(h.text("Text2"), QString());
    QVERIFY(h.waitBoxes.seen().isEmpty());
    QVERIFY(h.sim.received().empty());
}

// Empty data is not refused: the port opens and the wait box appears as for a real write, then
// both close with no byte sent and no message.
void TestWrite::emptyDataOpensAndCloses()
{
    WindowHarness h;
    h.setText("Text2", QStringLiteral("5"));
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    QVERIFY(h.waitBoxes.seen().first().probe);
    QVERIFY(!h.waitBox());
    QVERIFY(!h.portOpen());
    QVERIFY(h.sim.received().empty());
}

void TestWrite::whatADumpShowsWritesItsBytesBack_data()
{
    QTest::addColumn<int>("first");
    // Between them every byte value but the carriage return that ends the dump, whose control
    // picture the commands' table writes.
    QTest::newRow("from 0x00") << 0x00;
    QTest::newRow("from 0xA0") << 0xA0;
}

// A round trip: fill the card, dump it with Command4, join the rows shown, blank the card, write
// the joined text from address 0 and compare.
void TestWrite::whatADumpShowsWritesItsBytesBack()
{
    QFETCH(int, first);
    WindowHarness h;
    const QByteArray memory = ImageBytes::everyByteFrom(first);
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(memory));
    h.click("Command4");
    // What the eight rows show, copied as an operator copies it, into the data.
    QString shown;
    // The fields are listed in the order of the addresses they show, which is not the order of
    // their numbers; sorting the list would scramble the data.
    for (const char *row :
         {"Text7", "Text6", "Text9", "Text8", "Text11", "Text10", "Text13", "Text12"})
        shown += h.shown(row);
    const int rows = 160;
    // One character per byte, so that character n is written to address n.
    QCOMPARE(shown.size(), rows);
    // Without blanking, the old content would still match even if the write did nothing.
    h.sim.setMemory(ReaderSim::Memory::Card8,
                    std::vector<std::uint8_t>(ReaderSim::kCard8Size, ReaderSim::kBlank));
    h.setText("Text2", QStringLiteral("0"));
    h.setText("Text3", shown);
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(cardBytes(h.sim, 0, rows), memory.left(rows));
}

void TestWrite::lastByteOnTheHighestAddress_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<char>("letter");
    QTest::addColumn<ReaderSim::Memory>("memory");
    QTest::addColumn<int>("emulated");

    QTest::newRow("8-bit card") << QStringLiteral("Option7") << 'y' << ReaderSim::Memory::Card8
                                << int(ReaderSim::kCard8Size);
    QTest::newRow("16-bit card") << QStringLiteral("Option6") << 'w' << ReaderSim::Memory::Card16
                                 << int(ReaderSim::kCard16Size);
    QTest::newRow("internal memory")
        << QStringLiteral("Option8") << 'W' << ReaderSim::Memory::IntEprom
        << int(ReaderSim::kIntEpromSize);
}

void TestWrite::lastByteOnTheHighestAddress()
{
    QFETCH(QString, device);
    QFETCH(char, letter);
    QFETCH(ReaderSim::Memory, memory);
    QFETCH(int, emulated);

    // From the highest start to the highest address, every byte of it.
    const int from = CommandSet::kHighestWriteStart;
    const int count = CommandSet::kHighestAddress - from + 1;
    QString data;
    for (int i = 0; i < count; ++i)
        data += QChar(u'a' + i % 26);

    WindowHarness h;
    const WholeAddressRange reader(memory, static_cast<std::size_t>(emulated));
    h.sim.setResponder(reader.responder());
    h.select(device.toLatin1().constData());
    h.setText("Text2", QString::number(from));
    h.setText("Text3", data);
    h.click("Command2");

    QCOMPARE(h.catcher.texts(), QStringList());
    const QStringList commands = h.commands();
    QVERIFY(!commands.isEmpty());
    QCOMPARE(commands.constLast(),
             QString::fromLatin1(ImageBytes::writes(letter, CommandSet::kHighestAddress,
                                                    data.right(1).toLatin1())));
    QCOMPARE(reader.bytes(h.sim, from, count), data.toLatin1());
    QVERIFY(!h.portOpen());
}

void TestWrite::refusals_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("message");

    const QString range = QStringLiteral("address must be a number from 0 to 999");
    QTest::newRow("not a number") << "1a"
                                  << "a" << range;
    QTest::newRow("negative") << "-1"
                              << "a" << range;
    QTest::newRow("character that shows no byte")
        << "5" << QString::fromUtf8("ab☃")
        << "data has a character that cannot be sent to the card";
    QTest::newRow("last address past 32767")
        << "999" << QString(32767 - 999 + 2, QChar(u'a'))
        << "data too long: the last address must not be above 32767";
}

void TestWrite::refusals()
{
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(QString, message);

    WindowHarness h;
    h.setText("Text2", address);
    h.setText("Text3", data);
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList{message});
    QCOMPARE(h.portOpenAtMessage, QList<bool>{false});
    QVERIFY(h.waitBoxes.seen().isEmpty());
    QVERIFY(h.sim.received().empty());
    QCOMPARE(h.text("Text3"), data);
}

void TestWrite::dataEditedWhileWriting_data()
{
    QTest::addColumn<QString>("editedTo");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QByteArray>("card"); // addresses 5 to 7 afterwards
    QTest::newRow("changed") << "AXYZ" << QStringList{u"y0005A\r"_s, u"y0006X\r"_s}
                             << QByteArray("AX\xFF");
    // The count was taken at the start; the write ends where the data now ends, with no
    // command that lacks its data byte.
    QTest::newRow("shortened") << "A" << QStringList{u"y0005A\r"_s} << QByteArray("A\xFF\xFF");
    QTest::newRow("emptied") << "" << QStringList{u"y0005A\r"_s} << QByteArray("A\xFF\xFF");
}

void TestWrite::dataEditedWhileWriting()
{
    QFETCH(QString, editedTo);
    QFETCH(QStringList, sent);
    QFETCH(QByteArray, card);

    // The reader writes as it would, but answers late; the operator edits the data meanwhile.
    ReaderSim::Options slow;
    slow.replyDelay = milliseconds(200);
    WindowHarness h(slow);
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("AB"));
    QTimer::singleShot(50, &h.window, [&h, editedTo] { h.setText("Text3", editedTo); });
    h.click("Command2");
    QCOMPARE(h.received(), sent.join(QString()));
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(cardBytes(h.sim, 5, static_cast<int>(card.size())), card);
    QCOMPARE(h.text("Text3"), editedTo);
    // The port is closed first, then the wait box.
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    QVERIFY(h.waitBoxes.seen().first().goneAtMs >= 0);
    QVERIFY(!h.waitBoxes.seen().first().probeWhenGone);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

QTEST_MAIN(TestWrite)
#include "tst_write.moc"
