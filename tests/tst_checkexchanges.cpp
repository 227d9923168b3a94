// The records a real reader check's exchanges make through the trace, against the emulator on a
// pseudo-terminal: one for every reply the check times, kind by kind, with the check's own
// time-outs and refused statuses, and never longer than the check's own times.

#include "checkobserver.h"
#include "exchangetrace.h"
#include "programrun.h"
#include "readercheck.h"
#include "readerlink.h"
#include "readersim.h"
#include "responders.h"

#include <QTest>
#include <atomic>
#include <memory>

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;

namespace {

class QuietObserver : public CheckObserver
{
public:
    void checked(const CheckResult &) override {}
    void restoringBeforeStop(CommandSet::Device) override {}
};

double milliseconds(Reply::Clock::duration time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

} // namespace

class TestCheckExchanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsMatchTheCheck_data();
    void recordsMatchTheCheck();

private:
    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<ReaderLink> link_;
};

void TestCheckExchanges::init()
{
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    link_ = std::make_unique<ReaderLink>();
    link_->setDevice(CommPort::One, QString::fromStdString(sim_->devicePath()));
    link_->setDevice(CommPort::Two, ProgramRun::kMissingDevice);
}

void TestCheckExchanges::cleanup()
{
    link_.reset();
    sim_.reset();
}

void TestCheckExchanges::recordsMatchTheCheck_data()
{
    QTest::addColumn<ReaderSim::Responder>("responder");
    QTest::addColumn<int>("timeOuts");
    QTest::addColumn<int>("refused");

    // The commands in order: the identification (0), the 8-bit card's dump (1) and its reads
    // from address 0 (2 on).
    QTest::newRow("a clean check") << ReaderSim::Responder() << 0 << 0;
    QTest::newRow("a read status that never comes")
        << atCommand(4, ReaderSim::Reply::silence()) << 1 << 0;
    QTest::newRow("a refused read status")
        << atCommand(3, ReaderSim::Reply::bytes(std::string(1, ReaderSim::kReadFailed))) << 0 << 1;
}

void TestCheckExchanges::recordsMatchTheCheck()
{
    QFETCH(ReaderSim::Responder, responder);
    QFETCH(int, timeOuts);
    QFETCH(int, refused);

    sim_->setResponder(responder);
    // Counted on the emulator's own thread.
    std::atomic<std::size_t> commands{0};
    sim_->setCommandObserver([&commands](const std::string &) { ++commands; });
    std::vector<ExchangeRecord> records;
    ExchangeTrace trace(Reply::Clock::now(),
                        [&records](const ExchangeRecord &record) { records.push_back(record); });
    link_->setTrace(&trace);
    QuietObserver observer;
    ReaderCheck check(*link_, observer);
    CheckRequest request;
    request.scratch = CheckRequest::Scratch{10, 4};
    const ReaderCheck::Outcome outcome = check.run(request);
    link_->setTrace(nullptr);

    int recordTimeOuts = 0;
    int recordRefused = 0;
    for (const Kind kind : ReplyTimes::kKinds) {
        const ReplyTimes::Summary summary = outcome.times.summary(kind);
        int timed = 0;
        int kindTimeOuts = 0;
        double slowest = 0;
        for (const ExchangeRecord &record : records) {
            if (record.kind != kind)
                continue;
            if (record.replyTime) {
                ++timed;
                slowest = std::max(slowest, milliseconds(*record.replyTime));
            }
            if (record.ending == Ending::TimeOut)
                ++kindTimeOuts;
            if (record.ending == Ending::Status)
                ++recordRefused;
        }
        const QByteArray name = ReplyTimes::name(kind).toUtf8();
        QVERIFY2(timed == summary.count, name.constData());
        QVERIFY2(kindTimeOuts == summary.timeOuts, name.constData());
        // The trace hears of a command after it was handed over, and of a byte before it is
        // taken: its times are never the longer.
        if (summary.maximum)
            QVERIFY2(slowest <= *summary.maximum, name.constData());
        recordTimeOuts += kindTimeOuts;
    }
    QCOMPARE(recordTimeOuts, timeOuts);
    QCOMPARE(recordRefused, refused);
    QCOMPARE(outcome.failed(), timeOuts + refused > 0);
    // Every command the reader took is in a record, and the reads' data besides.
    std::size_t data = 0;
    for (const ExchangeRecord &record : records) {
        if (record.kind == Kind::ReadData)
            ++data;
    }
    QCOMPARE(records.size() - data, commands.load());
}

QTEST_GUILESS_MAIN(TestCheckExchanges)
#include "tst_checkexchanges.moc"
