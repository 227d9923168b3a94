// The delays the emulator's jitter draws, without a line: what a seed makes of a range, how the
// draws spread over it and to what resolution.

#include "replyjitter.h"

#include <QList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using Milliseconds = ReplyJitter::Milliseconds;
using Microseconds = ReplyJitter::Microseconds;
using Range = ReplyJitter::Range;

Q_DECLARE_METATYPE(std::optional<std::uint64_t>)

namespace {

using namespace std::chrono_literals;

// Enough draws for every tenth of a range to get its share, and for both ends of a range of one
// millisecond (1001 values) to come up.
constexpr int kDraws = 100000;
constexpr int kTenths = 10;
// Each tenth gets kDraws / kTenths draws on average; a fair draw stays well within this share
// of that, a lopsided one (a remainder taken without care, an end left out) does not.
constexpr double kTenthTolerance = 0.1;
// Where there are more values than draws, the lowest and highest draws still come this close to
// the ends: within a hundredth of the range.
constexpr int kEndShare = 100;
// How many draws two generators must agree on, or differ in, to count as the same or not.
constexpr int kCompared = 50;

std::vector<Microseconds> draws(ReplyJitter &jitter, int count)
{
    std::vector<Microseconds> drawn;
    drawn.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        drawn.push_back(jitter.next());
    return drawn;
}

} // namespace

class TestReplyJitter : public QObject
{
    Q_OBJECT

private slots:
    void sameSeedSameDelays_data();
    void sameSeedSameDelays();
    void otherSeedsOtherDelays_data();
    void otherSeedsOtherDelays();
    void spreadsEvenlyToTheMicrosecond_data();
    void spreadsEvenlyToTheMicrosecond();
};

void TestReplyJitter::sameSeedSameDelays_data()
{
    QTest::addColumn<std::uint64_t>("seed");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    QTest::newRow("seed 0, nothing to draw") << std::uint64_t(0) << 0 << 0;
    QTest::newRow("seed 1, both ends equal") << std::uint64_t(1) << 25 << 25;
    QTest::newRow("seed 42, a tenth of a second") << std::uint64_t(42) << 0 << 100;
    QTest::newRow("seed 7, above zero") << std::uint64_t(7) << 20 << 80;
    QTest::newRow("largest seed, up to an hour")
        << std::numeric_limits<std::uint64_t>::max() << 10 << 3600000;
    QTest::newRow("seed beyond 32 bits") << (std::uint64_t(1) << 40) + 3 << 1 << 2;
}

void TestReplyJitter::sameSeedSameDelays()
{
    QFETCH(std::uint64_t, seed);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    const Range range{Milliseconds(minMs), Milliseconds(maxMs)};
    ReplyJitter first(range, seed);
    ReplyJitter second(range, seed);
    const std::vector<Microseconds> firstDraws = draws(first, kCompared);
    QVERIFY(firstDraws == draws(second, kCompared));
    for (const Microseconds drawn : firstDraws) {
        QVERIFY2(drawn >= range.min && drawn <= range.max,
                 qPrintable(QString::number(drawn.count())));
    }
    if (minMs == maxMs) {
        QVERIFY(firstDraws == std::vector<Microseconds>(std::size_t(kCompared), range.min));
    }
}

void TestReplyJitter::otherSeedsOtherDelays_data()
{
    QTest::addColumn<std::optional<std::uint64_t>>("firstSeed");
    QTest::addColumn<std::optional<std::uint64_t>>("secondSeed");

    using Seed = std::optional<std::uint64_t>;
    QTest::newRow("neighbouring seeds") << Seed(1) << Seed(2);
    QTest::newRow("seeds that differ above 32 bits")
        << Seed(5) << Seed((std::uint64_t(1) << 32) + 5);
    // Seeded from the device, two runs do not repeat each other.
    QTest::newRow("no seed") << Seed() << Seed();
}

void TestReplyJitter::otherSeedsOtherDelays()
{
    QFETCH(std::optional<std::uint64_t>, firstSeed);
    QFETCH(std::optional<std::uint64_t>, secondSeed);

    const Range range{0ms, 100ms};
    ReplyJitter first(range, firstSeed);
    ReplyJitter second(range, secondSeed);
    QVERIFY(draws(first, kCompared) != draws(second, kCompared));
}

void TestReplyJitter::spreadsEvenlyToTheMicrosecond_data()
{
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("expectedMinUs");
    QTest::addColumn<int>("expectedMaxUs");
    QTest::addColumn<bool>("endsDrawn"); // fewer values than draws: both ends come up

    QTest::newRow("one millisecond") << 3 << 4 << 3000 << 4000 << true;
    QTest::newRow("a few milliseconds") << 0 << 7 << 0 << 7000 << true;
    QTest::newRow("a quarter of a second") << 50 << 300 << 50000 << 300000 << false;
    QTest::newRow("both ends equal") << 40 << 40 << 40000 << 40000 << true;
    QTest::newRow("nothing to draw") << 0 << 0 << 0 << 0 << true;
    // Set up in C++ the other way round: the lower end alone.
    QTest::newRow("max below min") << 30 << 10 << 30000 << 30000 << true;
}

void TestReplyJitter::spreadsEvenlyToTheMicrosecond()
{
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, expectedMinUs);
    QFETCH(int, expectedMaxUs);
    QFETCH(bool, endsDrawn);

    ReplyJitter jitter(Range{Milliseconds(minMs), Milliseconds(maxMs)}, std::uint64_t(2026));
    const Microseconds low(expectedMinUs);
    const Microseconds high(expectedMaxUs);
    const Microseconds width = high - low;
    Microseconds lowest = Microseconds::max();
    Microseconds highest = Microseconds::min();
    int offTheMillisecond = 0;
    QList<int> perTenth(kTenths, 0);
    for (const Microseconds drawn : draws(jitter, kDraws)) {
        QVERIFY2(drawn >= low && drawn <= high, qPrintable(QString::number(drawn.count())));
        lowest = std::min(lowest, drawn);
        highest = std::max(highest, drawn);
        if (drawn % Milliseconds(1) != Microseconds(0))
            ++offTheMillisecond;
        if (width > Microseconds(0)) {
            const auto tenth =
                static_cast<int>((drawn - low) * kTenths / (width + Microseconds(1)));
            ++perTenth[tenth];
        }
    }
    if (endsDrawn) {
        QCOMPARE(lowest.count(), low.count());
        QCOMPARE(highest.count(), high.count());
    } else {
        QVERIFY2(lowest - low < width / kEndShare, qPrintable(QString::number(lowest.count())));
        QVERIFY2(high - highest < width / kEndShare, qPrintable(QString::number(highest.count())));
    }
    if (width == Microseconds(0))
        return;
    // Whole milliseconds would be one draw in a thousand.
    QVERIFY2(offTheMillisecond > kDraws / 2, qPrintable(QString::number(offTheMillisecond)));
    const double share = double(kDraws) / kTenths;
    for (int tenth = 0; tenth < kTenths; ++tenth) {
        QVERIFY2(
            std::abs(perTenth.at(tenth) - share) < share * kTenthTolerance,
            qPrintable(QStringLiteral("tenth %1: %2 draws").arg(tenth).arg(perTenth.at(tenth))));
    }
}

QTEST_GUILESS_MAIN(TestReplyJitter)
#include "tst_replyjitter.moc"
