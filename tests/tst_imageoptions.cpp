// The pure parts of the image commands: how their values are read from the command line (and
// the burn-in's, read the same way), and how progress is written and how often.

#include "optionvalues.h"
#include "progressmeter.h"

#include <QBuffer>
#include <QTest>

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

namespace {

// A clock the test moves by hand.
struct ManualClock
{
    // Starts an hour past the clock's epoch, so the start of a run differs from a
    // default-constructed time point.
    Clock::time_point now = Clock::time_point() + 1h;
    // The returned function holds a pointer to this object and reads the time at each call. The
    // object must stay in place and outlive the meter, so the tests declare it first.
    ProgressMeter::Now function()
    {
        return [this] {
            return now;
        };
    }
};

} // namespace

// The parsing tests turn a refusal into -1, which lies outside every accepted range, so one column
// can hold both outcomes. The progress tests compare exact text, with times that are given and
// never measured.
class TestImageOptions : public QObject
{
    Q_OBJECT

private slots:
    void address_data();
    void address();
    void length_data();
    void length();
    void byte_data();
    void byte();
    void hexBytes_data();
    void hexBytes();
    void rounds_data();
    void rounds();
    void runTime_data();
    void runTime();

    void format_data();
    void format();
    void duration_data();
    void duration();
    void redrawsAtMostTenTimesASecond();
    void inPlaceAndLines();
};

void TestImageOptions::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: refused

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading zeros") << "0012" << 12;
    QTest::newRow("highest") << "32767" << 32767;
    QTest::newRow("one past the highest") << "32768" << -1;
    QTest::newRow("negative") << "-1" << -1;
    // This and the next rows are forms that general number parsing may accept; here only plain
    // decimal digits count.
    QTest::newRow("plus sign") << "+5" << -1;
    QTest::newRow("hex") << "0x10" << -1;
    QTest::newRow("spaces") << " 5" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("empty") << "" << -1;
    // Twenty nines exceed even 64 bits, so the text must be refused and not wrapped into some
    // valid address.
    QTest::newRow("far too many digits") << "99999999999999999999" << -1;
    // U+0665 is a digit by its Unicode class, so a check for digits of any script would let it
    // through.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0665") << -1;
}

void TestImageOptions::address()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(OptionValues::address(text).value_or(-1), value);
}

void TestImageOptions::length_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("one") << "1" << 1;
    QTest::newRow("8 KB") << "8192" << 8192;
    // One more than the highest address, since addresses 0 to 32767 make 32768 bytes.
    QTest::newRow("every address") << "32768" << 32768;
    QTest::newRow("more than there are addresses") << "32769" << -1;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("negative") << "-4" << -1;
    QTest::newRow("unit") << "8k" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestImageOptions::length()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(OptionValues::length(text).value_or(-1), value);
}

void TestImageOptions::rounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: refused

    QTest::newRow("one") << "1" << 1;
    QTest::newRow("a night's") << "100000" << 100000;
    QTest::newRow("the most") << "100000000" << 100000000;
    QTest::newRow("one more than the most") << "100000001" << -1;
    // This is 2^32 + 1. Cut to 32 bits it would become 1, a valid count, so the range must be
    // checked before any narrowing.
    QTest::newRow("past an int") << "4294967297" << -1;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("negative") << "-3" << -1;
    QTest::newRow("a time") << "3s" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestImageOptions::rounds()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(OptionValues::rounds(text).value_or(-1), value);
}

void TestImageOptions::runTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds"); // -1: refused

    QTest::newRow("90s") << "90s" << qint64(90);
    QTest::newRow("30m") << "30m" << qint64(30 * 60);
    QTest::newRow("8h") << "8h" << qint64(8 * 3600);
    QTest::newRow("leading zero") << "05m" << qint64(300);
    // 366 days of 24 hours are 8784 hours, or 31622400 seconds. The limit is the same time in
    // either unit, as the rows for seconds below show.
    QTest::newRow("a leap year of hours") << "8784h" << qint64(8784 * 3600);
    QTest::newRow("an hour more") << "8785h" << qint64(-1);
    QTest::newRow("a leap year of seconds") << "31622400s" << qint64(31622400);
    QTest::newRow("a second more") << "31622401s" << qint64(-1);
    // Cut to 32 bits this would be one hour, so the number must be refused before it is narrowed
    // or multiplied.
    QTest::newRow("past an int of hours") << "4294967297h" << qint64(-1);
    QTest::newRow("none") << "0s" << qint64(-1);
    QTest::newRow("no unit") << "90" << qint64(-1);
    QTest::newRow("days") << "2d" << qint64(-1);
    QTest::newRow("upper case") << "8H" << qint64(-1);
    QTest::newRow("two units") << "1h30m" << qint64(-1);
    QTest::newRow("unit alone") << "m" << qint64(-1);
    QTest::newRow("space") << "8 h" << qint64(-1);
    QTest::newRow("fraction") << "1.5h" << qint64(-1);
    QTest::newRow("negative") << "-5m" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestImageOptions::runTime()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    const std::optional<std::chrono::seconds> parsed = OptionValues::duration(text);
    QCOMPARE(parsed ? qint64(parsed->count()) : qint64(-1), seconds);
}

void TestImageOptions::byte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal zero") << "0" << 0;
    QTest::newRow("decimal 255") << "255" << 255;
    QTest::newRow("decimal 256") << "256" << -1;
    QTest::newRow("hex 0xFF") << "0xFF" << 255;
    QTest::newRow("hex lower case") << "0x0d" << 13;
    QTest::newRow("hex upper X") << "0X7f" << 127;
    QTest::newRow("hex 0x100") << "0x100" << -1;
    QTest::newRow("hex without digits") << "0x" << -1;
    // Without 0x the text is read as decimal, where F is no digit.
    QTest::newRow("hex digits without 0x") << "FF" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestImageOptions::byte()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const std::optional<uchar> parsed = OptionValues::byte(text);
    // Widened to int because -1 has no place in a uchar: 255 must stay distinct from a refusal.
    QCOMPARE(parsed ? int(*parsed) : -1, value);
}

void TestImageOptions::hexBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("pairs with spaces")
        << "48 65 00 FF" << true << QByteArray("\x48\x65\x00\xff", 4);
    QTest::newRow("no spaces") << "486500ff" << true << QByteArray("\x48\x65\x00\xff", 4);
    QTest::newRow("groups") << "4865 00FF" << true << QByteArray("\x48\x65\x00\xff", 4);
    QTest::newRow("carriage return and spaces around")
        << "  0d  0D\t" << true << QByteArray("\r\r");
    QTest::newRow("one byte") << "7f" << true << QByteArray("\x7f");
    QTest::newRow("odd digit") << "48 6" << false << QByteArray();
    // Four digits in all, but each group must hold whole pairs by itself. Dropping the spaces
    // before counting would accept this.
    QTest::newRow("odd group") << "486 5" << false << QByteArray();
    QTest::newRow("not hex") << "48 GG" << false << QByteArray();
    QTest::newRow("0x prefix") << "0x48" << false << QByteArray();
    QTest::newRow("commas") << "48,65" << false << QByteArray();
    QTest::newRow("empty") << "" << false << QByteArray();
    QTest::newRow("only spaces") << "   " << false << QByteArray();
}

void TestImageOptions::hexBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> parsed = OptionValues::hexBytes(text);
    QCOMPARE(parsed.has_value(), accepted);
    if (parsed)
        QCOMPARE(*parsed, bytes);
}

void TestImageOptions::format_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");

    // With no byte done there is no rate to divide by, so speed and time left are omitted, even
    // once time has passed.
    QTest::newRow("nothing done yet") << 0 << 8192 << 0 << "0/8192 bytes  0%";
    QTest::newRow("nothing done after a while") << 0 << 8192 << 500 << "0/8192 bytes  0%";
    // 1024 bytes in 8.533 s give 120 B/s. The other seven eighths take 7 x 8.533 = 59.7 s, rounded
    // to 1:00, while 12.5% is cut to 12%.
    QTest::newRow("an eighth at 120 bytes a second")
        << 1024 << 8192 << 8533 << "1024/8192 bytes  12%  120 B/s  1:00 left";
    // The speed, about 0.014 B/s, shows as 0, yet the time left is right: half took 3700 s, so the
    // other half takes 1:01:40. It must not be computed from the rounded speed.
    QTest::newRow("half, an hour and more left")
        << 50 << 100 << 3700000 << "50/100 bytes  50%  0 B/s  1:01:40 left";
    QTest::newRow("done") << 256 << 256 << 2000 << "256/256 bytes  100%  128 B/s  0:00 left";
    QTest::newRow("a load read back, halfway")
        << 8192 << 16384 << 68000 << "8192/16384 bytes  50%  120 B/s  1:08 left";
}

void TestImageOptions::format()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(ProgressMeter::format(done, total, std::chrono::milliseconds(elapsedMs)), text);
}

void TestImageOptions::duration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0 << "0:00";
    QTest::newRow("seconds") << 9 << "0:09";
    QTest::newRow("a minute") << 60 << "1:00";
    QTest::newRow("just under an hour") << 3599 << "59:59";
    QTest::newRow("an hour") << 3600 << "1:00:00";
    // Hours go on past 23; there is no unit for days.
    QTest::newRow("a day") << 86400 << "24:00:00";
}

void TestImageOptions::duration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(ProgressMeter::duration(std::chrono::seconds(seconds)), text);
}

void TestImageOptions::redrawsAtMostTenTimesASecond()
{
    ManualClock clock;
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    ProgressMeter meter(out, ProgressMeter::Style::Lines, clock.function());
    meter.start();

    // (milliseconds since the start, bytes done, drawn)
    const struct
    {
        // The 100 ms count from the last drawing and not from a fixed grid: after the one at 230,
        // 329 is 99 ms later and too early, while 330 is due.
        int atMs;
        int done;
        bool drawn;
    } updates[] = {
        {0, 1, true},    {40, 2, false},  {99, 3, false}, {100, 4, true},
        {150, 5, false}, {199, 6, false}, {230, 7, true}, {329, 8, false},
        {330, 9, true},  {331, 10, true}, // the last byte is always drawn
    };
    QByteArray expected;
    for (const auto &update : updates) {
        clock.now = Clock::time_point() + 1h + std::chrono::milliseconds(update.atMs);
        // Asking must not change the meter: the update that follows with the same values still has
        // to draw.
        QCOMPARE(meter.due(update.done, 10), update.drawn);
        meter.update(update.done, 10);
        if (update.drawn)
            expected +=
                ProgressMeter::format(update.done, 10, std::chrono::milliseconds(update.atMs))
                    .toUtf8() +
                '\n';
    }
    QCOMPARE(out.data(), expected);
    // Lines end themselves: nothing more at the end.
    meter.finish();
    QCOMPARE(out.data(), expected);
}

void TestImageOptions::inPlaceAndLines()
{
    ManualClock clock;
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    ProgressMeter meter(out, ProgressMeter::Style::InPlace, clock.function());
    meter.finish();
    QVERIFY2(out.data().isEmpty(), "nothing drawn, no line to end");

    meter.start();
    meter.update(0, 4);
    clock.now += 1s;
    meter.update(4, 4);
    meter.finish();
    // Each redraw returns to the line's start and erases what is left to its right, so a shorter
    // text leaves no rest of a longer one. Only finish ends the line.
    QCOMPARE(out.data(), QByteArray("\r0/4 bytes  0%\x1b[K"
                                    "\r4/4 bytes  100%  4 B/s  0:00 left\x1b[K"
                                    "\n"));
}

QTEST_GUILESS_MAIN(TestImageOptions)
#include "tst_imageoptions.moc"
