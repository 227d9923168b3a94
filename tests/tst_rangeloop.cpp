// The walk through a range on its own: which addresses get their step and how the walk ends,
// by its policy, a failed step, a step that ends it and a stop. No line: the steps are the
// test's own.

#include "rangeloop.h"

#include <QTest>

using End = RangeLoop::End;
using Policy = RangeLoop::Policy;
using Step = RangeLoop::Step;

Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Policy)

namespace {

// Not 0, so that an address taken for an index shows.
constexpr int kFrom = 100;
constexpr int kLength = 5;
constexpr int kNone = -1;
// The stop comes before the walk starts.
constexpr int kStopFirst = -2;

} // namespace

class TestRangeLoop : public QObject
{
    Q_OBJECT

private slots:
    void walk_data();
    void walk();
};

void TestRangeLoop::walk_data()
{
    QTest::addColumn<Policy>("policy");
    QTest::addColumn<bool>("heedsStop");
    QTest::addColumn<int>("length");
    // The indices whose step fails; the one whose step ends the walk; the one during whose step
    // the stop comes.
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("stopDuring");
    QTest::addColumn<End>("end");
    QTest::addColumn<QList<int>>("stepped");
    QTest::addColumn<int>("endAddress");
    QTest::addColumn<int>("firstFailure");

    const QList<int> all = {100, 101, 102, 103, 104};
    const Policy first = Policy::StopAtFirstFailure;
    const Policy goOn = Policy::GoOn;
    QTest::newRow("every address") << first << true << kLength << QList<int>() << kNone << kNone
                                   << End::Done << all << kNone << kNone;
    QTest::newRow("empty range") << first << true << 0 << QList<int>() << kNone << kNone
                                 << End::Done << QList<int>() << kNone << kNone;
    QTest::newRow("first failure ends it")
        << first << true << kLength << QList<int>{2, 3} << kNone << kNone << End::Failed
        << QList<int>{100, 101, 102} << 102 << 102;
    QTest::newRow("failure at the last address")
        << first << true << kLength << QList<int>{4} << kNone << kNone << End::Failed << all << 104
        << 104;
    QTest::newRow("going on past failures") << goOn << true << kLength << QList<int>{1, 3} << kNone
                                            << kNone << End::Failed << all << kNone << 101;
    QTest::newRow("a step ends it") << goOn << true << kLength << QList<int>() << 2 << kNone
                                    << End::Ended << QList<int>{100, 101, 102} << 102 << kNone;
    QTest::newRow("stop before the next address")
        << first << true << kLength << QList<int>() << kNone << 1 << End::Stopped
        << QList<int>{100, 101} << 102 << kNone;
    QTest::newRow("stop before the first address")
        << first << true << kLength << QList<int>() << kNone << kStopFirst << End::Stopped
        << QList<int>() << 100 << kNone;
    QTest::newRow("stop during the last step") << first << true << kLength << QList<int>() << kNone
                                               << 4 << End::Done << all << kNone << kNone;
    QTest::newRow("stop after a failure gone past")
        << goOn << true << kLength << QList<int>{0} << kNone << 1 << End::Stopped
        << QList<int>{100, 101} << 102 << 100;
    QTest::newRow("stop not heeded") << goOn << false << kLength << QList<int>{1} << kNone << 0
                                     << End::Failed << all << kNone << 101;
}

void TestRangeLoop::walk()
{
    QFETCH(Policy, policy);
    QFETCH(bool, heedsStop);
    QFETCH(int, length);
    QFETCH(QList<int>, failing);
    QFETCH(int, ending);
    QFETCH(int, stopDuring);
    QFETCH(End, end);
    QFETCH(QList<int>, stepped);
    QFETCH(int, endAddress);
    QFETCH(int, firstFailure);

    bool stopRequested = stopDuring == kStopFirst;
    const RangeLoop loop(policy, heedsStop ? &stopRequested : nullptr);
    QList<int> visited;
    const RangeLoop::Walk walk = loop.walk(kFrom, length, [&](int index, int address) {
        visited.append(address);
        if (address != kFrom + index)
            return Step::End;
        if (index == stopDuring)
            stopRequested = true;
        if (index == ending)
            return Step::End;
        return failing.contains(index) ? Step::Failed : Step::Next;
    });
    QCOMPARE(visited, stepped);
    QCOMPARE(walk.stepped, static_cast<int>(stepped.size()));
    QCOMPARE(walk.end, end);
    QCOMPARE(walk.done(), end == End::Done);
    QCOMPARE(walk.endAddress.value_or(kNone), endAddress);
    QCOMPARE(walk.firstFailure.value_or(kNone), firstFailure);
}

QTEST_GUILESS_MAIN(TestRangeLoop)
#include "tst_rangeloop.moc"
