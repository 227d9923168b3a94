// What is written to a memory reads back and dumps the same, byte for byte, on each device.

#include "operatortexts.h"
#include "windowharness.h"

#include <QTest>

// Drives the program's window through WindowHarness against a ReaderSim and compares what the
// fields show with what the emulator's memory holds. A row names the option button of a memory;
// the test selects it, fills an address and data, then clicks Command2 to write, Command3 to read
// and Command4 to dump. The catcher collects the messages raised on the way, so an empty list
// after a click means that step succeeded.
class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void writeReadDump_data();
    void writeReadDump();
    void everyByteSurvives_data();
    void everyByteSurvives();
    void noCard_data();
    void noCard();
};

void TestRoundTrip::writeReadDump_data()
{
    QTest::addColumn<QString>("device");
    // Carried as an int and cast back to ReaderSim::Memory where the emulator's memory is fetched.
    QTest::addColumn<int>("memory");
    QTest::newRow("8-bit card") << "Option7" << int(ReaderSim::Memory::Card8);
    QTest::newRow("16-bit card") << "Option6" << int(ReaderSim::Memory::Card16);
    QTest::newRow("internal memory") << "Option8" << int(ReaderSim::Memory::IntEprom);
}

void TestRoundTrip::writeReadDump()
{
    QFETCH(QString, device);
    QFETCH(int, memory);

    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("Hello"));
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList());

    h.setText("Text5", QStringLiteral("5"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    // A read takes ten addresses, here 5 to 14: the five written, then five still blank at 0xFF.
    QCOMPARE(h.text("Text4"), QStringLiteral("Hello") + QString(5, QChar(0xFF)));

    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList());
    // This dump row covers addresses 0 to 19: 5 blank, 5 written and 10 blank.
    QCOMPARE(h.text("Text7"),
             QString(5, QChar(0xFF)) + QStringLiteral("Hello") + QString(10, QChar(0xFF)));

    // Looks into the emulator itself, so a write and a read that were wrong in the same way could
    // not cancel out.
    const std::vector<std::uint8_t> content = h.sim.memory(ReaderSim::Memory(memory));
    QCOMPARE(std::string(content.begin() + 5, content.begin() + 10), std::string("Hello"));
}

void TestRoundTrip::everyByteSurvives_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("8-bit card") << "Option7";
    QTest::newRow("16-bit card") << "Option6";
}

void TestRoundTrip::everyByteSurvives()
{
    QFETCH(QString, device);

    // Every byte but CR, which a reply cannot tell from its end.
    QString all;
    for (int code = 0; code <= 0xFF; ++code) {
        if (code != '\r')
            all += QChar(code);
    }
    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.setText("Text2", QStringLiteral("0"));
    h.setText("Text3", all);
    // Makes sure the field kept all 255 characters before any are sent, control characters
    // included.
    QCOMPARE(h.text("Text3"), all);
    h.click("Command2");
    QCOMPARE(h.catcher.texts(), QStringList());

    // Ten at a time, the last read ending at the last byte written (the 8-bit card ends soon
    // after).
    QString back(all.size(), QChar(u'?'));
    for (int address = 0; address < all.size(); address += 10) {
        // With 255 bytes the last step has address 250 but starts at 245, so it rereads 245 to 249
        // and ends at 254.
        const int start = std::min(address, static_cast<int>(all.size()) - 10);
        h.setText("Text5", QString::number(start));
        h.click("Command3");
        QCOMPARE(h.catcher.texts(), QStringList());
        back.replace(start, 10, h.text("Text4"));
    }
    QCOMPARE(back, all);

    h.click("Command4");
    QString dumped;
    // The rows are joined in address order, which their names do not follow.
    for (const char *row :
         {"Text7", "Text6", "Text9", "Text8", "Text11", "Text10", "Text13", "Text12"})
        dumped += h.text(row);
    QCOMPARE(dumped, all.left(160));
}

void TestRoundTrip::noCard_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("answers");
    QTest::newRow("8-bit card") << "Option7" << false;
    QTest::newRow("16-bit card") << "Option6" << false;
    QTest::newRow("internal memory is always there") << "Option8" << true;
}

void TestRoundTrip::noCard()
{
    QFETCH(QString, device);
    QFETCH(bool, answers);

    ReaderSim::Options options;
    options.cardInserted = false;
    WindowHarness h(options);
    h.select(device.toLatin1().constData());
    const QStringList noCard{OperatorTexts::kNoCard};
    const QStringList none;

    h.setText("Text2", QStringLiteral("1"));
    h.setText("Text3", QStringLiteral("ab"));
    h.click("Command2");
    h.setText("Text5", QStringLiteral("1"));
    h.click("Command3");
    h.click("Command4");
    // One message for each of the three clicks when the card is missing.
    QCOMPARE(h.catcher.texts(), answers ? none : noCard + noCard + noCard);
    QCOMPARE(h.text("Text4"), answers ? QStringLiteral("ab") + QString(8, QChar(0xFF)) : QString());

    // The three earlier messages must be cleared, or they would fail the comparison after the card
    // is back.
    h.sim.setCardInserted(true);
    h.catcher.clear();
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), none);
}

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
