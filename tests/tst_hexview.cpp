// The hex view of the reader's bytes, as the fields' tooltips show it: no window, no line.

#include "hexview.h"

#include <QTest>

using Run = HexView::Run;

// Needed before addColumn and QFETCH can carry a list of runs.
Q_DECLARE_METATYPE(QList<HexView::Run>)

class TestHexView : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void TestHexView::text_data()
{
    QTest::addColumn<QList<Run>>("runs");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << QList<Run>{} << "";
    // A run without bytes leaves no trace, not even its address.
    QTest::newRow("no bytes") << QList<Run>{{40, QByteArray()}} << "";
    // The explicit length is needed: the literal starts with a NUL, and without it the array would
    // be empty.
    QTest::newRow("bytes that draw as pictures or not at all")
        << QList<Run>{{0, QByteArray("\x00\x01\x0D\x1B\x7F\x80\xFF", 7)}}
        << "0000: 00 01 0D 1B 7F 80 FF";
    QTest::newRow("address in decimal, as the commands write it")
        << QList<Run>{{171, "AB"}} << "0171: 41 42";
    // Four digits are the least width, not a limit.
    QTest::newRow("highest address keeps its five digits")
        << QList<Run>{{32767, "z"}} << "32767: 7A";
    QTest::newRow("a row of twenty on one line")
        << QList<Run>{{20, QByteArray(20, 'a')}}
        << "0020: 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61";
    // The second line carries the address of its own first byte, 0 + 20.
    QTest::newRow("twenty-one bytes take a second line")
        << QList<Run>{{0, QByteArray(20, 'a') + 'b'}}
        << "0000: 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61\n0020: 62";
    // Each run starts where the one before ends (12 + 1 = 13), so no new address is written.
    QTest::newRow("runs that follow on share a line")
        << QList<Run>{{12, "a"}, {13, "b"}, {14, "c"}} << "0012: 61 62 63";
    // Nothing came from 13, so 14 does not follow on from the end of 12's run and needs its own
    // address; 15 then joins 14.
    QTest::newRow("an address left out starts a new line")
        << QList<Run>{{12, "a"}, {13, ""}, {14, "c"}, {15, "d"}} << "0012: 61\n0014: 63 64";
    QTest::newRow("nothing at the first address") << QList<Run>{{12, ""}, {13, "b"}} << "0013: 62";
}

void TestHexView::text()
{
    QFETCH(QList<Run>, runs);
    QFETCH(QString, text);
    QCOMPARE(HexView::text(runs), text);
}

QTEST_APPLESS_MAIN(TestHexView)

#include "tst_hexview.moc"
