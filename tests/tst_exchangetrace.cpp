// What a long run keeps of each exchange: the record the trace makes of a command and its reply,
// and the bounded histogram of the reply times against the exact figures. Pure, no line.

#include "exchangetrace.h"
#include "replyhistogram.h"
#include "replytimes.h"

#include <QTest>
#include <random>

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;
using End = Reply::End;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The declaration stands at global scope because the macro specialises a Qt template; inside the
// unnamed namespace below it would not compile. It lets addColumn and QFETCH carry the type as a
// column.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Reply::End)

namespace {

// The histogram's figures may lie this far from the exact ones.
constexpr double kWithin = 0.001;

// The order of the arguments matters: the tolerance is a share of the second, the exact figure.
bool near(std::optional<double> histogram, std::optional<double> exact)
{
    // Two missing figures agree, one missing figure does not. Returning here also keeps the line
    // below from reading an empty optional.
    if (!histogram || !exact)
        return histogram.has_value() == exact.has_value();
    // The margin grows with the time: 0.25 ms at 250 ms, but 0.002 ms at 2 ms.
    return std::abs(*histogram - *exact) <= kWithin * *exact;
}

// The exact nearest-rank percentile of times in milliseconds.
double exactPercentile(std::vector<double> times, int perHundred)
{
    // The vector came by value, so sorting it leaves the caller's order alone.
    std::sort(times.begin(), times.end());
    // Adding 99 before the whole-number division rounds up. For two times the median's rank is
    // (100 + 99) / 100 = 1, the smaller one, and the 95th percentile's is (190 + 99) / 100 = 2,
    // the larger.
    const std::size_t rank = (static_cast<std::size_t>(perHundred) * times.size() + 99) / 100;
    // Ranks count from 1 and indexes from 0. The lower bound of 1 keeps a percentage of 0 from
    // wrapping below zero; an empty vector still makes at() throw.
    return times.at(std::max<std::size_t>(rank, 1) - 1);
}

} // namespace

// Checks the trace from its parts upwards, then the histogram. commandOf turns sent bytes into a
// command, recordOf turns a command and its reply into a record, and a live ExchangeTrace does
// both in sequence. The histogram is fed times directly and does not depend on the trace. Qt Test
// runs a slot once for each row of the slot with the same name and _data added; the two slots
// without such a partner run once.
class TestExchangeTrace : public QObject
{
    Q_OBJECT

private slots:
    void commandOf_data();
    void commandOf();
    void recordOf_data();
    void recordOf();
    void traceMakesOneRecordPerReply();
    void histogramAgainstExactFigures_data();
    void histogramAgainstExactFigures();
    void histogramStaysSmall();
};

void TestExchangeTrace::commandOf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::optional<int>>("address");

    // The letters are asked of the command set, so the rows follow it if a letter changes.
    const CommandSet &reader = CommandSet::reader();
    const char card16Write = reader.letter(CommandSet::Access::Write, CommandSet::Device::Card16);
    const char card8Read = reader.letter(CommandSet::Access::Read, CommandSet::Device::Card8);
    const char epromDump = reader.letter(CommandSet::Access::Dump, CommandSet::Device::IntEprom);
    QTest::newRow("identify") << CommandSet::identifyCommand() << true << int(Kind::Identify)
                              << std::optional<int>();
    QTest::newRow("read at 12") << CommandSet::readCommand(card8Read, 12) << true
                                << int(Kind::ReadStatus) << std::optional<int>(12);
    // The top of the address range, where a limit set one too low would turn a valid command into
    // an unknown one.
    QTest::newRow("read at the highest address")
        << CommandSet::readCommand(card8Read, CommandSet::kHighestAddress) << true
        << int(Kind::ReadStatus) << std::optional<int>(CommandSet::kHighestAddress);
    // The data byte is a digit: it must not be taken for part of the address.
    QTest::newRow("write of a digit at 7") << CommandSet::writeCommand(card16Write, 7, '9') << true
                                           << int(Kind::WriteStatus) << std::optional<int>(7);
    // Here the data byte equals the byte that ends a command. Parsing that stopped at the first
    // carriage return would find a write without data.
    QTest::newRow("write of a carriage return at 999")
        << CommandSet::writeCommand(card16Write, 999, '\r') << true << int(Kind::WriteStatus)
        << std::optional<int>(999);
    QTest::newRow("dump") << CommandSet::dumpCommand(epromDump) << true << int(Kind::DumpFirstByte)
                          << std::optional<int>();
    // In the rows that are not known the kind is a filler: commandOf() returns before it compares
    // it.
    QTest::newRow("an operator's own text")
        << QByteArray("hello\r") << false << 0 << std::optional<int>();
    // A valid letter is not enough: what follows it must be an address.
    QTest::newRow("a read with no address")
        << QByteArray(1, card8Read) + "x\r" << false << 0 << std::optional<int>();
    // The letter is the dump's, but without its closing carriage return the command is incomplete
    // and counts as unknown.
    QTest::newRow("no carriage return")
        << QByteArray(1, epromDump) << false << 0 << std::optional<int>();
}

void TestExchangeTrace::commandOf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, known);
    QFETCH(int, kind);
    QFETCH(std::optional<int>, address);

    const std::optional<ExchangeTrace::Command> command = ExchangeTrace::commandOf(bytes);
    QCOMPARE(command.has_value(), known);
    // There is no command to look into, and the lines below dereference the optional.
    if (!known)
        return;
    QCOMPARE(int(command->kind), kind);
    QCOMPARE(command->address, address);
    // A device goes with every kind in these rows but the identification, which concerns the
    // reader and no memory.
    QCOMPARE(command->device.has_value(), command->kind != Kind::Identify);
}

void TestExchangeTrace::recordOf_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("bytesCame");
    QTest::addColumn<QString>("ending");
    // The time taken: the first byte's (1 ms), the last byte's (3 ms), or none (-1).
    QTest::addColumn<int>("timeMs");

    QTest::newRow("identify answered") << int(Kind::Identify) << QByteArray("ZEM 1.0\r")
                                       << End::CarriageReturn << true << "answer" << 3;
    QTest::newRow("identify timed out")
        << int(Kind::Identify) << QByteArray() << End::TimeOut << false << "time-out" << -1;
    // 0x05 is the status for good, so the record ends as an answer. The 'A' in the next row
    // arrives in the same way but is a refusal, shown by its value in hexadecimal, 0x41.
    QTest::newRow("read status good") << int(Kind::ReadStatus) << QByteArray("\x05")
                                      << End::CharacterLimit << true << "answer" << 3;
    QTest::newRow("read status refused") << int(Kind::ReadStatus) << QByteArray("A")
                                         << End::CharacterLimit << true << "status 0x41" << 3;
    // The same byte with the same end is judged by the kind of exchange: a lone carriage return is
    // a refusal as a read's status, but an answer as a write's status or as a read's data.
    QTest::newRow("read status a carriage return alone")
        << int(Kind::ReadStatus) << QByteArray("\r") << End::CarriageReturn << true << "status 0x0D"
        << 3;
    QTest::newRow("write status a carriage return alone")
        << int(Kind::WriteStatus) << QByteArray("\r") << End::CarriageReturn << true << "answer"
        << 3;
    QTest::newRow("read data a carriage return")
        << int(Kind::ReadData) << QByteArray("\r") << End::CharacterLimit << true << "answer" << 3;
    // A dump that brought bytes ends by silence, so the time-out is no failure here. Its time is
    // the first byte's, 1 ms, where the other answers take the last byte's, 3 ms.
    QTest::newRow("dump ended by silence")
        << int(Kind::DumpFirstByte) << QByteArray("abc") << End::TimeOut << true << "answer" << 1;
    // With no byte at all the same time-out is a failure, and there is no time to record.
    QTest::newRow("dump with nothing")
        << int(Kind::DumpFirstByte) << QByteArray() << End::TimeOut << false << "time-out" << -1;
    QTest::newRow("line lost in a write")
        << int(Kind::WriteStatus) << QByteArray() << End::LineLost << false << "line lost" << -1;
    QTest::newRow("stopped in a read")
        << int(Kind::ReadData) << QByteArray() << End::Aborted << false << "stopped" << -1;
}

void TestExchangeTrace::recordOf()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(End, end);
    QFETCH(bool, bytesCame);
    QFETCH(QString, ending);
    QFETCH(int, timeMs);

    // The device and the address are the same in every row, even for kinds that have none on the
    // wire, so that the check of the address below holds throughout.
    const ExchangeTrace::Command command{Kind(kind), CommandSet::Device::Card8, 3};
    // The first and last byte get different times so that the result shows which of the two was
    // used.
    const auto first =
        bytesCame ? std::optional<Reply::Clock::duration>(milliseconds(1)) : std::nullopt;
    const auto last =
        bytesCame ? std::optional<Reply::Clock::duration>(milliseconds(3)) : std::nullopt;
    const ExchangeRecord record = ExchangeTrace::recordOf(command, bytes, end, first, last);
    QCOMPARE(record.endingText(), ending);
    // Every ending but "answer" counts as failed, a refusing status included.
    QCOMPARE(record.failed(), ending != QStringLiteral("answer"));
    // A missing time must be an empty optional, not zero, which would pass for a very fast reply.
    if (timeMs < 0)
        QVERIFY(!record.replyTime);
    else
        QCOMPARE(record.replyTime, std::optional<Reply::Clock::duration>(milliseconds(timeMs)));
    QCOMPARE(record.address, std::optional<int>(3));
}

// A read is two records, its status and then its data, with no command between; a refused
// status ends the read; a reply to a command that is not the reader's makes no record.
void TestExchangeTrace::traceMakesOneRecordPerReply()
{
    const CommandSet &reader = CommandSet::reader();
    const char read = reader.letter(CommandSet::Access::Read, CommandSet::Device::Card16);
    const char write = reader.letter(CommandSet::Access::Write, CommandSet::Device::Card16);
    std::vector<ExchangeRecord> records;
    const Reply::Clock::time_point started = Reply::Clock::now();
    // The callback appends to records by reference, so the vector is declared first and outlives
    // the trace.
    ExchangeTrace trace(started,
                        [&records](const ExchangeRecord &record) { records.push_back(record); });

    // One command, two replies: the good status makes the trace expect the data character, so "x"
    // becomes a second record with the same address, 40.
    trace.sent(CommandSet::readCommand(read, 40));
    trace.receiving("\x05");
    trace.replied("\x05", End::CharacterLimit);
    trace.receiving("x");
    trace.replied("x", End::CharacterLimit);
    // The refusal 'A' ends this read after one record, so what comes next must not be filed as its
    // data.
    trace.sent(CommandSet::readCommand(read, 41));
    trace.receiving("A");
    trace.replied("A", End::CharacterLimit);
    // A late byte with no command of its own is set aside, not taken for a data reply.
    trace.replied("", End::TimeOut);
    // The trace does not know this text as a command, so the time-out that follows belongs to
    // nothing and leaves no record.
    trace.sent("own command\r");
    trace.replied("", End::TimeOut);
    trace.sent(CommandSet::writeCommand(write, 5, 'q'));
    trace.replied("", End::TimeOut);

    // Six replies were reported. The one after the refused read and the one to the operator's own
    // text make no record, which leaves four.
    QCOMPARE(records.size(), std::size_t(4));
    QCOMPARE(records.at(0).kind, Kind::ReadStatus);
    QCOMPARE(records.at(1).kind, Kind::ReadData);
    QCOMPARE(records.at(1).address, std::optional<int>(40));
    QCOMPARE(records.at(2).kind, Kind::ReadStatus);
    QCOMPARE(records.at(2).endingText(), QStringLiteral("status 0x41"));
    QCOMPARE(records.at(3).kind, Kind::WriteStatus);
    QCOMPARE(records.at(3).ending, Ending::TimeOut);
    QVERIFY(!records.at(3).replyTime);
    // The times: in the order the commands went, each reply counted from its command.
    for (std::size_t index = 0; index < 3; ++index) {
        // The loop stops before the fourth record, the write that timed out and has no time.
        QVERIFY(records.at(index).replyTime);
        QVERIFY(*records.at(index).replyTime >= Reply::Clock::duration::zero());
    }
    // Both times count from the one read command, and the data came after the status, so the
    // second cannot be shorter.
    QVERIFY(*records.at(1).replyTime >= *records.at(0).replyTime);
    // A record's place in the run is that of its command, not of its reply, so the two halves of a
    // read share it.
    QCOMPARE(records.at(0).sinceStart, records.at(1).sinceStart);
    // Not strictly greater: two commands sent in quick succession may get the same clock reading.
    QVERIFY(records.at(2).sinceStart >= records.at(1).sinceStart);
    QVERIFY(records.at(3).sinceStart >= records.at(2).sinceStart);
}

void TestExchangeTrace::histogramAgainstExactFigures_data()
{
    QTest::addColumn<std::vector<double>>("times");

    QTest::newRow("one") << std::vector<double>{20.8};
    QTest::newRow("two") << std::vector<double>{1.0, 3.0};
    QTest::newRow("all alike") << std::vector<double>(50, 250.0);
    // Too short for the buckets to tell apart: the percentiles are skipped for this row, but the
    // counts and the two ends are still checked.
    QTest::newRow("below the smallest bucket") << std::vector<double>{0.001, 0.004, 0.006};
    // A fixed seed repeats the same times on every run, so a failure can be reproduced.
    std::mt19937 generator(7);
    // The distribution takes the mean of the logarithm, so log(2.0) puts the median at 2 ms.
    std::lognormal_distribution<double> usual(std::log(2.0), 0.6);
    std::vector<double> many(20000);
    for (double &time : many)
        time = usual(generator);
    QTest::newRow("20000 drawn around 2 ms") << many;
    // A slow tail: the 99th percentile must find it.
    std::vector<double> tail(1000, 1.1);
    // Sorted, the slow times begin at index 985. The 99th percentile has rank 990, index 989, and
    // so is 480; the 95th, rank 950, is still 1.1.
    std::fill(tail.end() - 15, tail.end(), 480.0);
    QTest::newRow("a tail of 1.5 %") << tail;
}

void TestExchangeTrace::histogramAgainstExactFigures()
{
    QFETCH(std::vector<double>, times);

    ReplyHistogram histogram;
    for (const double time : times)
        histogram.addMilliseconds(time);
    // The time-out must be counted apart: the count and the sum over the buckets below still equal
    // the number of times added.
    histogram.addTimeOut();
    const ReplyHistogram::Summary summary = histogram.summary();
    const std::vector<double> sorted = [&times] {
        std::vector<double> copy = times;
        std::sort(copy.begin(), copy.end());
        return copy;
    }();

    QCOMPARE(summary.count, std::int64_t(times.size()));
    QCOMPARE(summary.timeOuts, std::int64_t(1));
    // Both ends are compared for equality, without the tolerance, so the histogram must keep them
    // as they came and not derive them from a bucket.
    QCOMPARE(summary.minimum, std::optional<double>(sorted.front()));
    QCOMPARE(summary.maximum, std::optional<double>(sorted.back()));
    // Below the smallest bucket the times are told apart only by the exact ends.
    if (sorted.front() >= 0.01) {
        QVERIFY2(near(summary.median, exactPercentile(times, 50)),
                 qPrintable(QString::number(*summary.median)));
        QVERIFY2(near(summary.percentile95, exactPercentile(times, 95)),
                 qPrintable(QString::number(*summary.percentile95)));
        QVERIFY2(near(summary.percentile99, exactPercentile(times, 99)),
                 qPrintable(QString::number(*summary.percentile99)));
    }
    // Every time must be in some bucket, even one below the smallest.
    std::int64_t inBuckets = 0;
    for (const ReplyHistogram::Bucket &bucket : histogram.buckets())
        inBuckets += bucket.count;
    QCOMPARE(inBuckets, std::int64_t(times.size()));
}

// A day of replies in no more buckets than a minute's: the count of buckets is set by the range
// of the times, not by how many there are.
void TestExchangeTrace::histogramStaysSmall()
{
    ReplyHistogram histogram;
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> times(0.5, 500.0);
    for (int count = 0; count < 1000; ++count)
        histogram.addMilliseconds(times(generator));
    const std::size_t buckets = histogram.buckets().size();
    for (int count = 0; count < 1000000; ++count)
        histogram.addMilliseconds(times(generator));
    // The times span a factor of 1000. Steps of 0.2 %, about the widest that keep a bucket's
    // middle within 0.1 %, would cover it in some 3450 buckets.
    QVERIFY(histogram.buckets().size() < 4000);
    QVERIFY(histogram.buckets().size() >= buckets);
    QCOMPARE(histogram.count(), std::int64_t(1001000));
    // Without any times the figures are absent, not zero.
    const ReplyHistogram::Summary empty = ReplyHistogram().summary();
    QVERIFY(!empty.median && !empty.minimum && !empty.maximum);
}

// No application object is created, so nothing tested here may depend on an event loop.
QTEST_APPLESS_MAIN(TestExchangeTrace)
#include "tst_exchangetrace.moc"
