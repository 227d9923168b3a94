// The figures of the reply times and the pattern a scratch area is written with: pure
// functions, no window, no line.

#include "readercheck.h"
#include "replytimes.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The figures of a summary in one line, so that a row's expectation reads at a glance.
QString figures(const ReplyTimes::Summary &summary)
{
    // An absent figure becomes "-", so it cannot be taken for a measured 0. Numbers go through
    // QString::number's default of six significant digits, so the expected texts must stay within
    // that.
    const auto shown = [](std::optional<double> value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    // Each arg call fills the lowest-numbered markers still left, so the values must be passed in
    // the order of the template; the four-string call fills %2 to %5 together.
    return QStringLiteral("count %1, min %2, median %3, p95 %4, max %5, time-outs %6")
        .arg(summary.count)
        .arg(shown(summary.minimum), shown(summary.median), shown(summary.percentile95),
             shown(summary.maximum))
        .arg(summary.timeOuts);
}

// 1 to count, in an order of their own: the figures must not depend on it.
QList<double> shuffled(int count)
{
    std::vector<double> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), 1.0);
    // Seeded with the count, so a row gets the same order on each run and a failure can be
    // repeated.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(count));
    std::shuffle(values.begin(), values.end(), generator);
    return QList<double>(values.begin(), values.end());
}

} // namespace

class TestReplyTimes : public QObject
{
    Q_OBJECT

private slots:
    void summarise_data();
    void summarise();
    void recordsKindByKind();
    void scratchPattern_data();
    void scratchPattern();
};

// The rows fix two rules. The median of an even count is the mean of the middle two. The 95th
// percentile is a time that was really measured, at rank 0.95 times the count, rounded up.
void TestReplyTimes::summarise_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<int>("timeOuts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QList<double>() << 0
                          << "count 0, min -, median -, p95 -, max -, time-outs 0";
    // Time-outs are counted but supply no time, so the other figures stay absent.
    QTest::newRow("none, only time-outs")
        << QList<double>() << 3 << "count 0, min -, median -, p95 -, max -, time-outs 3";
    QTest::newRow("one") << QList<double>{7.25} << 0
                         << "count 1, min 7.25, median 7.25, p95 7.25, max 7.25, time-outs 0";
    QTest::newRow("two: the median halfway")
        << QList<double>{9, 2} << 0 << "count 2, min 2, median 5.5, p95 9, max 9, time-outs 0";
    QTest::newRow("three, unsorted: the middle one")
        << QList<double>{30, 10, 20} << 0
        << "count 3, min 10, median 20, p95 30, max 30, time-outs 0";
    // Sorted, these are 1, 2, 3, 4: the median is (2 + 3) / 2 = 2.5, and rank 3.8 rounds up to the
    // 4th.
    QTest::newRow("four: the middle two's mean")
        << QList<double>{4, 1, 3, 2} << 0
        << "count 4, min 1, median 2.5, p95 4, max 4, time-outs 0";
    // Equal times each count: merged into one, they would leave 1 and 5, with a median of 3.
    QTest::newRow("repeated times")
        << QList<double>{5, 1, 5, 5} << 0 << "count 4, min 1, median 5, p95 5, max 5, time-outs 0";
    // 95 in a hundred of 20 is exactly 19: the 19th, not the 20th a rounding error would give.
    QTest::newRow("twenty: the 19th") << shuffled(20) << 0
                                      << "count 20, min 1, median 10.5, p95 19, max 20, "
                                         "time-outs 0";
    // 0.95 times 21 is 19.95, which rounds up to the 20th; the median is the 11th.
    QTest::newRow("twenty-one: the 20th")
        << shuffled(21) << 0 << "count 21, min 1, median 11, p95 20, max 21, time-outs 0";
    QTest::newRow("a hundred: the 95th")
        << shuffled(100) << 0 << "count 100, min 1, median 50.5, p95 95, max 100, time-outs 0";
    QTest::newRow("time-outs carried beside the times")
        << QList<double>{0.5, 1.5} << 2
        << "count 2, min 0.5, median 1, p95 1.5, max 1.5, "
           "time-outs 2";
}

void TestReplyTimes::summarise()
{
    QFETCH(QList<double>, times);
    QFETCH(int, timeOuts);
    QFETCH(QString, expected);

    // Comparing one text instead of six numbers lets a failure show all the figures together.
    QCOMPARE(
        figures(ReplyTimes::summarise(std::vector<double>(times.begin(), times.end()), timeOuts)),
        expected);
}

// Times go in as microseconds and the figures come out in milliseconds: 1500 is expected as 1.5.
void TestReplyTimes::recordsKindByKind()
{
    using Kind = ReplyTimes::Kind;
    using std::chrono::microseconds;
    ReplyTimes times;
    times.add(Kind::ReadStatus, microseconds(1500));
    times.add(Kind::ReadStatus, microseconds(500));
    times.addTimeOut(Kind::WriteStatus);
    ReplyTimes other;
    other.add(Kind::ReadStatus, microseconds(2500));
    other.add(Kind::Identify, microseconds(250));
    // Merging must pool the single times, not combine finished figures: ReadStatus then holds 0.5,
    // 1.5 and 2.5. Identify comes from the other record alone.
    times.add(other);

    QCOMPARE(figures(times.summary(Kind::ReadStatus)),
             u"count 3, min 0.5, median 1.5, p95 2.5, max 2.5, time-outs 0"_s);
    QCOMPARE(figures(times.summary(Kind::Identify)),
             u"count 1, min 0.25, median 0.25, p95 0.25, max 0.25, time-outs 0"_s);
    QCOMPARE(figures(times.summary(Kind::WriteStatus)),
             u"count 0, min -, median -, p95 -, max -, time-outs 1"_s);
    // A kind with only a time-out was recorded; one with nothing was not.
    QVERIFY(times.has(Kind::WriteStatus));
    QVERIFY(!times.has(Kind::ReadData));
    QVERIFY(!times.has(Kind::DumpFirstByte));
}

void TestReplyTimes::scratchPattern_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("one byte") << 1 << QByteArray(1, '\0');
    // The length is given because the pattern starts with a NUL, where a plain C string would end.
    QTest::newRow("the six values once") << 6 << QByteArray("\x00\xff\x55\xaa\r\n", 6);
    // Sixteen is two full rounds of six and the first four values of a third.
    QTest::newRow("sixteen: over again, cut off")
        << 16 << QByteArray("\x00\xff\x55\xaa\r\n\x00\xff\x55\xaa\r\n\x00\xff\x55\xaa", 16);
}

void TestReplyTimes::scratchPattern()
{
    QFETCH(int, length);
    QFETCH(QByteArray, expected);

    // Compared as spaced hex, so that NUL, CR and LF can be read in a failure message.
    QCOMPARE(ReaderCheck::scratchPattern(length).toHex(' '), expected.toHex(' '));
}

QTEST_GUILESS_MAIN(TestReplyTimes)
#include "tst_replytimes.moc"
