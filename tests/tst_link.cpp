// The reader link on its own: opening, closing and collecting replies against the emulator on a
// real pseudo-terminal, through the real QSerialPort path.

#include "lineopencount.h"
#include "linkhost.h"
#include "processcpu.h"
#include "readerlink.h"
#include "readersim.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using Reply = ReaderSim::Reply;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(ReaderSim::Reply)

namespace {

// The command the tests send to make the emulator answer with the row's reply.
const QByteArray kTrigger = QByteArrayLiteral("T\r");
const QString kMissing = QStringLiteral("/dev/zem-test-no-such-port");

class StubHost : public LinkHost
{
public:
    Flag portOption(int commPort) const override { return toFlag(commPort == selected); }
    void message(const QString &text, const QString &detail) override
    {
        messages << text;
        details << detail;
    }

    int selected = 1;
    QStringList messages;
    QStringList details;
};

struct Collected
{
    QString datastr;
    Flag okflag;
    qint64 elapsedMs;
};

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void getinput_data();
    void getinput();
    void timeoutLength_data();
    void timeoutLength();
    void silentWaitDoesNotSpin();
    void heldUpLoopStillEnds();
    void openFails_data();
    void openFails();
    void openThenClose();
    void lineVanishesMidReply();
    void staleBytesAreNotHandedToANewOpen();
    void lastCommandLeavesBeforeClose();

private:
    Collected collect(const Reply &reply, qint16 numchars, qint16 timeout);

    QTemporaryDir linkDir_;
    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<StubHost> host_;
    std::unique_ptr<ReaderLink> link_;
};

void TestLink::init()
{
    // Served under a link that goes with the line, so a vanished device stays vanished even
    // when another test's pseudo-terminal gets its number.
    ReaderSim::Options options;
    options.linkPath = linkDir_.filePath(QStringLiteral("reader")).toStdString();
    sim_ = std::make_unique<ReaderSim>(options);
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    host_ = std::make_unique<StubHost>();
    link_ = std::make_unique<ReaderLink>(*host_);
    link_->comm1.setPortDevice(1, QString::fromStdString(sim_->devicePath()));
    link_->comm1.setPortDevice(2, kMissing);
}

void TestLink::cleanup()
{
    link_.reset();
    host_.reset();
    sim_.reset();
}

Collected TestLink::collect(const Reply &reply, qint16 numchars, qint16 timeout)
{
    sim_->setResponder([reply](const std::string &) { return reply; });
    Flag okflag = kFalse;
    link_->opencomm(okflag);
    if (okflag != kTrue)
        return {QString(), okflag, -1};
    link_->comm1.setOutput(kTrigger);
    QString datastr = QStringLiteral("left over");
    QElapsedTimer clock;
    clock.start();
    link_->getinput(datastr, numchars, timeout, okflag);
    const qint64 elapsed = clock.elapsed();
    link_->closecomm();
    return {datastr, okflag, elapsed};
}

void TestLink::getinput_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("numchars");
    QTest::addColumn<QString>("datastr");
    QTest::addColumn<bool>("ok");

    const milliseconds half(125);
    const milliseconds twice(500);

    QTest::newRow("carriage return first") << Reply::bytes("\rABC") << 20 << "" << true;
    QTest::newRow("one character wanted") << Reply::bytes("AB\r") << 1 << "A" << true;
    QTest::newRow("one wanted, carriage return") << Reply::bytes("\rA") << 1 << "" << true;
    QTest::newRow("silence") << Reply::silence() << 20 << "" << false;
    QTest::newRow("limit reached without carriage return")
        << Reply::bytes("ABCDEFGHIJKLMNOPQRSTUVWXY") << 20 << "ABCDEFGHIJKLMNOPQRST" << true;
    QTest::newRow("gaps of half the time-out")
        << Reply::bytes("A").then("B", half).then("C", half).then("D", half).then("\r", half) << 20
        << "ABCD" << true;
    QTest::newRow("gap of twice the time-out")
        << Reply::bytes("A").then("B", twice).then("\r") << 20 << "A" << false;
    QTest::newRow("three then silence") << Reply::bytes("abc") << 20 << "abc" << false;
    QTest::newRow("every byte but CR is one character")
        << Reply::bytes(std::string("\x00\x01\x7f\x80\xff\n", 6) + "\r") << 20
        << QString::fromLatin1("\x00\x01\x7f\x80\xff\n", 6) << true;
}

void TestLink::getinput()
{
    QFETCH(Reply, reply);
    QFETCH(int, numchars);
    QFETCH(QString, datastr);
    QFETCH(bool, ok);

    const Collected got = collect(reply, static_cast<qint16>(numchars), 250);
    QCOMPARE(got.datastr, datastr);
    QCOMPARE(got.okflag, toFlag(ok));
    QVERIFY(!link_->Timer1.isEnabled());
    QVERIFY(host_->messages.isEmpty());
}

void TestLink::timeoutLength_data()
{
    QTest::addColumn<int>("timeout");
    QTest::newRow("250 ms") << 250;
    QTest::newRow("500 ms") << 500;
}

void TestLink::timeoutLength()
{
    QFETCH(int, timeout);
    const Collected got = collect(Reply::silence(), 20, static_cast<qint16>(timeout));
    QCOMPARE(got.okflag, kFalse);
    // Never early; late only by what a busy shared machine may add.
    QVERIFY2(got.elapsedMs >= timeout, qPrintable(QString::number(got.elapsedMs)));
    QVERIFY2(got.elapsedMs < timeout + 500, qPrintable(QString::number(got.elapsedMs)));
}

void TestLink::silentWaitDoesNotSpin()
{
    const auto before = processCpuTime();
    const Collected got = collect(Reply::silence(), 20, 500);
    const auto used = processCpuTime() - before;
    QCOMPARE(got.okflag, kFalse);
    // A polling loop would burn the whole 500 ms; a blocking wait costs next to nothing.
    QVERIFY2(used < milliseconds(250), qPrintable(QString::number(used.count())));
}

void TestLink::heldUpLoopStillEnds()
{
    // Two ticks counted before the wait looks at them, as when the loop was held up.
    sim_->setResponder([](const std::string &) { return Reply::silence(); });
    Flag okflag = kFalse;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kTrue);
    QTimer::singleShot(10, link_.get(), [this] {
        link_->Timer1_Timer();
        link_->Timer1_Timer();
    });
    bool rescued = false;
    QTimer::singleShot(5000, link_.get(), [this, &rescued] {
        rescued = true;
        link_->abortWait();
    });
    QString datastr;
    link_->getinput(datastr, 20, 30000, okflag);
    QCOMPARE(okflag, kFalse);
    QVERIFY2(!rescued, "the wait went on past two ticks");
    link_->closecomm();
}

void TestLink::openFails_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("holdFirst");
    QTest::newRow("device does not exist") << 2 << false;
    QTest::newRow("held by another open") << 1 << true;
}

void TestLink::openFails()
{
    QFETCH(int, port);
    QFETCH(bool, holdFirst);

    QSerialPort other;
    if (holdFirst) {
        other.setPortName(QString::fromStdString(sim_->ptyPath()));
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    host_->selected = port;
    Flag okflag = kTrue;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kFalse);
    QCOMPARE(host_->messages, QStringList{QStringLiteral("unable to open port")});
    QVERIFY(!host_->details.first().isEmpty());
    QVERIFY(!link_->comm1.portOpen());
    QCOMPARE(openCountInProcess(*sim_), holdFirst ? 1 : 0);
}

void TestLink::openThenClose()
{
    Flag okflag = kFalse;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kTrue);
    QCOMPARE(link_->comm1.commPort(), 1);
    QCOMPARE(link_->comm1.settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(link_->comm1.inputLen(), 1);
    QCOMPARE(openCountInProcess(*sim_), 1);
    link_->closecomm();
    QCOMPARE(openCountInProcess(*sim_), 0);
    QVERIFY(host_->messages.isEmpty());
}

void TestLink::lineVanishesMidReply()
{
    QSignalSpy lost(&link_->comm1, &SerialControl::lineLost);
    const auto before = processCpuTime();
    const Collected got = collect(Reply::bytes("AB").thenHangUp(milliseconds(50)), 20, 30000);
    const auto used = processCpuTime() - before;

    // Over at once, not after the (long) time-out, with what came before the line went.
    QCOMPARE(got.okflag, kFalse);
    QCOMPARE(got.datastr, QStringLiteral("AB"));
    QVERIFY2(got.elapsedMs < 5000, qPrintable(QString::number(got.elapsedMs)));
    QVERIFY2(used < milliseconds(500), qPrintable(QString::number(used.count())));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!link_->comm1.portOpen());
    QVERIFY(host_->messages.isEmpty());

    // Nothing more is raised while the program idles afterwards.
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);

    // The device is gone: the next open says so.
    Flag okflag = kTrue;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kFalse);
    QCOMPARE(host_->messages, QStringList{QStringLiteral("unable to open port")});
}

void TestLink::staleBytesAreNotHandedToANewOpen()
{
    // The reader answers late, after the port has been closed again.
    sim_->setResponder([](const std::string &command) -> std::optional<Reply> {
        if (command == "T\r")
            return Reply::bytes("STALE", milliseconds(50));
        return std::nullopt;
    });
    Flag okflag = kFalse;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kTrue);
    link_->comm1.setOutput(kTrigger);
    link_->closecomm();
    QTRY_COMPARE(sim_->bytesSent(), std::size_t(5));

    link_->opencomm(okflag);
    QCOMPARE(okflag, kTrue);
    link_->comm1.setOutput(QByteArrayLiteral("V\r"));
    QString datastr;
    link_->getinput(datastr, 20, 250, okflag);
    link_->closecomm();
    QCOMPARE(okflag, kTrue);
    QCOMPARE(datastr, QStringLiteral("ZEM SIM READER 1.0"));
}

void TestLink::lastCommandLeavesBeforeClose()
{
    Flag okflag = kFalse;
    link_->opencomm(okflag);
    QCOMPARE(okflag, kTrue);
    link_->comm1.setOutput(QByteArrayLiteral("x0012\r"));
    link_->closecomm();
    QVERIFY(sim_->waitForCommands(1, milliseconds(2000)));
    QCOMPARE(sim_->received(), std::string("x0012\r"));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
