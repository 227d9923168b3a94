// The reader link on its own: opening, closing and collecting replies against the emulator on a
// real pseudo-terminal, through the real QSerialPort path.

#include "lineopencount.h"
#include "linktrace.h"
#include "metatypes.h"
#include "processcpu.h"
#include "programrun.h"
#include "readerlink.h"
#include "readersim.h"
#include "responders.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <termios.h>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using End = Reply::End;
using std::chrono::milliseconds;

namespace {

const char *nameOf(Reply::End end)
{
    switch (end) {
    case End::CarriageReturn:
        return "CarriageReturn";
    case End::CharacterLimit:
        return "CharacterLimit";
    case End::TimeOut:
        return "TimeOut";
    case End::LineLost:
        return "LineLost";
    case End::Aborted:
        return "Aborted";
    }
    return "?";
}

} // namespace

// How a wait ended, in a failed comparison.
char *toString(Reply::End end)
{
    return qstrdup(nameOf(end));
}

namespace {

// The command the tests send to make the emulator answer with the row's reply.
const QByteArray kTrigger = QByteArrayLiteral("T\r");
// A command no test answers, sent only to see what came in before it.
const QByteArray kMarker = QByteArrayLiteral("M\r");
// Well under the shortest reply time-out (250 ms).
constexpr qint64 kAtOnceMs = 200;
const QString kMissing = ProgramRun::kMissingDevice;

struct Collected
{
    bool opened = false;
    QString openError;
    bool sent = false;
    Reply reply;
    qint64 elapsedMs = -1;
};

// Every event the link tells its trace of, one line each.
class RecordingTrace : public LinkTrace
{
public:
    void operationStarted(const QString &operation) override { events << u"start "_s + operation; }
    void opened(CommPort port, const QString &device, const QString &error) override
    {
        events << QStringLiteral("open %1 %2%3")
                      .arg(CommPorts::number(port))
                      .arg(device, error.isEmpty() ? QString() : QStringLiteral(" failed"));
    }
    void sent(const QByteArray &bytes) override
    {
        events << u"sent "_s + QString::fromLatin1(bytes.toPercentEncoding());
    }
    void replied(const QByteArray &bytes, End end) override
    {
        events << QStringLiteral("replied %1 %2")
                      .arg(QString::fromLatin1(bytes.toPercentEncoding()),
                           QString::fromLatin1(nameOf(end)));
    }
    void setAside(const QByteArray &bytes) override
    {
        events << u"set aside "_s + QString::fromLatin1(bytes.toPercentEncoding());
    }
    void stillSending() override { events << QStringLiteral("still sending"); }
    void thrownAway(const QByteArray &bytes) override
    {
        events << u"thrown away "_s + QString::fromLatin1(bytes.toPercentEncoding());
    }
    void closed() override { events << QStringLiteral("close"); }

    QStringList events;
};

// The line's settings as the emulator's own descriptor sees them: the pseudo-terminal's termios,
// which the program's open set. Nothing when the line cannot be looked at.
std::optional<termios> lineTermios(const ReaderSim &sim)
{
    std::optional<termios> result;
    sim.inspectLine([&](int own) {
        termios settings = {};
        if (own >= 0 && ::tcgetattr(own, &settings) == 0)
            result = settings;
    });
    return result;
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void receive_data();
    void receive();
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
    void replyTails_data();
    void replyTails();
    void drippingTailEndsInTime();
    void quietTailIsNotStillSending();
    void emptyingTellsWhatItThrewAway();
    void takenBytesHoldNoMoreThanThemselves();
    void sendFails_data();
    void sendFails();

private:
    Collected collect(const SimReply &reply, int limit, milliseconds timeout);
    SerialControl *comm1() const;
    QTimer *timer1() const;

    QTemporaryDir linkDir_;
    std::unique_ptr<ReaderSim> sim_;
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
    link_ = std::make_unique<ReaderLink>();
    link_->setDevice(CommPort::One, QString::fromStdString(sim_->devicePath()));
    link_->setDevice(CommPort::Two, kMissing);
    QVERIFY(comm1());
    QVERIFY(timer1());
}

void TestLink::cleanup()
{
    link_.reset();
    sim_.reset();
}

SerialControl *TestLink::comm1() const
{
    return link_->findChild<SerialControl *>(QStringLiteral("comm1"));
}

QTimer *TestLink::timer1() const
{
    return link_->findChild<QTimer *>(QStringLiteral("Timer1"));
}

Collected TestLink::collect(const SimReply &reply, int limit, milliseconds timeout)
{
    sim_->setResponder(always(reply));
    Collected got;
    got.opened = link_->open(CommPort::One);
    got.openError = link_->error();
    if (!got.opened)
        return got;
    got.sent = link_->send(kTrigger);
    QElapsedTimer clock;
    clock.start();
    got.reply = link_->receive(limit, timeout);
    got.elapsedMs = clock.elapsed();
    link_->close();
    return got;
}

void TestLink::receive_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<End>("end");

    const milliseconds half(125);
    const milliseconds twice(500);

    QTest::newRow("carriage return first")
        << SimReply::bytes("\rABC") << 20 << QByteArray() << true << End::CarriageReturn;
    QTest::newRow("one character wanted")
        << SimReply::bytes("AB\r") << 1 << QByteArray("A") << true << End::CharacterLimit;
    QTest::newRow("one wanted, carriage return")
        << SimReply::bytes("\rA") << 1 << QByteArray() << true << End::CarriageReturn;
    QTest::newRow("silence") << SimReply::silence() << 20 << QByteArray() << false << End::TimeOut;
    QTest::newRow("limit reached without carriage return")
        << SimReply::bytes("ABCDEFGHIJKLMNOPQRSTUVWXY") << 20 << QByteArray("ABCDEFGHIJKLMNOPQRST")
        << true << End::CharacterLimit;
    QTest::newRow("gaps of half the time-out")
        << SimReply::bytes("A").then("B", half).then("C", half).then("D", half).then("\r", half)
        << 20 << QByteArray("ABCD") << true << End::CarriageReturn;
    QTest::newRow("gap of twice the time-out") << SimReply::bytes("A").then("B", twice).then("\r")
                                               << 20 << QByteArray("A") << false << End::TimeOut;
    QTest::newRow("three then silence")
        << SimReply::bytes("abc") << 20 << QByteArray("abc") << false << End::TimeOut;
    QTest::newRow("every byte but CR is one character")
        << SimReply::bytes(std::string("\x00\x01\x7f\x80\xff\n", 6) + "\r") << 20
        << QByteArray("\x00\x01\x7f\x80\xff\n", 6) << true << End::CarriageReturn;
}

void TestLink::receive()
{
    QFETCH(SimReply, reply);
    QFETCH(int, limit);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QFETCH(End, end);

    const Collected got = collect(reply, limit, milliseconds(250));
    QVERIFY2(got.opened, qPrintable(got.openError));
    QVERIFY(got.openError.isEmpty());
    QVERIFY(got.sent);
    QCOMPARE(got.reply.bytes, bytes);
    QCOMPARE(got.reply.complete(), complete);
    QCOMPARE(got.reply.end, end);
    QVERIFY(!timer1()->isActive());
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
    const Collected got = collect(SimReply::silence(), 20, milliseconds(timeout));
    QVERIFY2(got.opened, qPrintable(got.openError));
    QVERIFY(!got.reply.complete());
    QCOMPARE(got.reply.end, End::TimeOut);
    // Never early; late only by what a busy shared machine may add.
    QVERIFY2(got.elapsedMs >= timeout, qPrintable(QString::number(got.elapsedMs)));
    QVERIFY2(got.elapsedMs < timeout + 500, qPrintable(QString::number(got.elapsedMs)));
}

void TestLink::silentWaitDoesNotSpin()
{
    const auto before = processCpuTime();
    const Collected got = collect(SimReply::silence(), 20, milliseconds(500));
    const auto used = processCpuTime() - before;
    QVERIFY2(got.opened, qPrintable(got.openError));
    QVERIFY(!got.reply.complete());
    QCOMPARE(got.reply.end, End::TimeOut);
    // A polling loop would burn the whole 500 ms; a blocking wait costs next to nothing.
    QVERIFY2(used < milliseconds(250), qPrintable(QString::number(used.count())));
}

void TestLink::heldUpLoopStillEnds()
{
    // Two ticks counted before the wait looks at them, as when the loop was held up.
    sim_->setResponder(always(SimReply::silence()));
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QTimer *timer = timer1();
    QVERIFY(timer);
    QTimer::singleShot(10, link_.get(), [timer] {
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    });
    bool rescued = false;
    QTimer::singleShot(5000, link_.get(), [this, &rescued] {
        rescued = true;
        link_->abortWait();
    });
    const Reply got = link_->receive(20, milliseconds(30000));
    QVERIFY(!got.complete());
    QVERIFY2(!rescued, "the wait went on past two ticks");
    QCOMPARE(got.end, End::TimeOut);
    link_->close();
}

void TestLink::openFails_data()
{
    QTest::addColumn<CommPort>("port");
    QTest::addColumn<bool>("holdFirst");
    QTest::newRow("device does not exist") << CommPort::Two << false;
    QTest::newRow("held by another open") << CommPort::One << true;
}

void TestLink::openFails()
{
    QFETCH(CommPort, port);
    QFETCH(bool, holdFirst);

    QSerialPort other;
    if (holdFirst) {
        other.setPortName(QString::fromStdString(sim_->ptyPath()));
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    QVERIFY(!link_->open(port));
    const QString reason = link_->error();
    // The link says why; telling the operator is the operations' part.
    QVERIFY(!reason.isEmpty());
    QVERIFY2(reason.contains(link_->device(port)), qPrintable(reason));
    QVERIFY(!link_->isOpen());
    QVERIFY(!comm1()->isOpen());
    QCOMPARE(openCountInProcess(*sim_), holdFirst ? 1 : 0);
}

void TestLink::openThenClose()
{
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->error().isEmpty());
    QVERIFY(link_->isOpen());
    QCOMPARE(link_->device(CommPort::One), QString::fromStdString(sim_->devicePath()));

    // The fixed line settings, as the port holds them...
    const SerialControl::LineSettings held = comm1()->settings();
    QVERIFY(held == SerialControl::kReaderSettings);
    QCOMPARE(held.baudRate, qint32(9600));
    QCOMPARE(held.parity, QSerialPort::NoParity);
    QCOMPARE(held.dataBits, QSerialPort::Data8);
    QCOMPARE(held.stopBits, QSerialPort::OneStop);
    QCOMPARE(held.flowControl, QSerialPort::NoFlowControl);
    // ...and as the line has them: 9600 8N1, no flow control either way.
    const std::optional<termios> line = lineTermios(*sim_);
    QVERIFY(line);
    QCOMPARE(::cfgetispeed(&*line), speed_t(B9600));
    QCOMPARE(::cfgetospeed(&*line), speed_t(B9600));
    QCOMPARE(line->c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line->c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(line->c_cflag & CSTOPB, tcflag_t(0));
    QCOMPARE(line->c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(line->c_iflag & (IXON | IXOFF), tcflag_t(0));

    QCOMPARE(openCountInProcess(*sim_), 1);
    link_->close();
    QVERIFY(!link_->isOpen());
    QCOMPARE(openCountInProcess(*sim_), 0);
}

void TestLink::lineVanishesMidReply()
{
    QSignalSpy lost(comm1(), &SerialControl::lineLost);
    const auto before = processCpuTime();
    const Collected got =
        collect(SimReply::bytes("AB").thenHangUp(milliseconds(50)), 20, milliseconds(30000));
    const auto used = processCpuTime() - before;

    // Over at once, not after the (long) time-out, with what came before the line went.
    QVERIFY2(got.opened, qPrintable(got.openError));
    QVERIFY(!got.reply.complete());
    QCOMPARE(got.reply.end, End::LineLost);
    QCOMPARE(got.reply.bytes, QByteArray("AB"));
    QVERIFY2(got.elapsedMs < 5000, qPrintable(QString::number(got.elapsedMs)));
    QVERIFY2(used < milliseconds(500), qPrintable(QString::number(used.count())));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!link_->isOpen());

    // Nothing more is raised while the program idles afterwards.
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);

    // The device is gone: the next open says so.
    QVERIFY(!link_->open(CommPort::One));
    const QString again = link_->error();
    QVERIFY2(again.startsWith(
                 QStringLiteral("There is no device %1.").arg(link_->device(CommPort::One))),
             qPrintable(again));
}

void TestLink::staleBytesAreNotHandedToANewOpen()
{
    // The reader answers late, after the port has been closed again.
    sim_->setResponder(onCommand("T\r", SimReply::bytes("STALE", milliseconds(50))));
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(kTrigger));
    link_->close();
    QTRY_COMPARE(sim_->bytesSent(), std::size_t(5));

    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(QByteArrayLiteral("V\r")));
    const Reply got = link_->receive(20, milliseconds(250));
    link_->close();
    QVERIFY(got.complete());
    QCOMPARE(got.end, End::CarriageReturn);
    QCOMPARE(got.bytes, QByteArray("ZEM SIM READER 1.0"));
}

void TestLink::lastCommandLeavesBeforeClose()
{
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(QByteArrayLiteral("x0012\r")));
    link_->close();
    QVERIFY(sim_->waitForCommands(1, milliseconds(2000)));
    QCOMPARE(sim_->received(), std::string("x0012\r"));
}

// More than the port's reads take apart: the last byte of it comes in the same block.
constexpr int kLargeRead = 4096;

// A reader that goes on sending a byte now and then for seconds.
constexpr int kEndlessPieces = 100;
constexpr milliseconds kEndlessGap(100);
// The rest of a reply comes a gap after its start, and the line is quiet for far longer than that
// only after it: however long a busy machine holds the reader up, the rest comes within it.
constexpr milliseconds kRestAfter(100);
constexpr milliseconds kTailQuiet(1000);
// Longer than any of these tails: only quiet, the byte count or a stop ends them.
constexpr milliseconds kNoTimeBound(60000);
// A tail that never goes quiet: a byte every few milliseconds, for far longer than its bound.
constexpr int kDripPieces = 10000;
constexpr milliseconds kDripGap(2);
constexpr milliseconds kDripBound(500);
// How much later than its bound a wait may end on a loaded machine, and still have ended by it.
constexpr milliseconds kLoadMargin(3000);
constexpr int kManyBytes = 1 << 20;
// The reader answers twice, the second time a little later.
constexpr milliseconds kSecondAnswerAfter(3);

// What may follow a reply, and when the link sets it aside.
enum class AfterReply { NextCommand, Close, CloseLeftForLater, Stop };
Q_DECLARE_METATYPE(AfterReply)

void TestLink::replyTails_data()
{
    QTest::addColumn<AfterReply>("after");
    QTest::addColumn<SimReply>("reply");
    // The trace's events from the reply on.
    QTest::addColumn<QStringList>("events");

    const SimReply cutShort = SimReply::bytes("AB\rCD").then("EF", kRestAfter);
    const QStringList replied{u"replied AB%0D CarriageReturn"_s, u"set aside CDEF"_s};
    QTest::newRow("set aside before the next command")
        << AfterReply::NextCommand << cutShort
        << replied + QStringList{u"sent M%0D"_s, u"replied OK%0D CarriageReturn"_s, u"close"_s};
    QTest::newRow("set aside before the port closes")
        << AfterReply::Close << cutShort << replied + QStringList{u"close"_s};
    QTest::newRow("a close left for later sets it aside when it ends")
        << AfterReply::CloseLeftForLater << cutShort << replied + QStringList{u"close"_s};
    // A reader that goes on sending for seconds: the stop ends the wait with what came so far.
    SimReply endless = SimReply::bytes("AB\r");
    for (int i = 0; i < kEndlessPieces; ++i)
        endless = endless.then("x", kEndlessGap);
    QTest::newRow("a stop ends the wait at once")
        << AfterReply::Stop << endless << QStringList{u"replied AB%0D CarriageReturn"_s};
}

void TestLink::replyTails()
{
    QFETCH(AfterReply, after);
    QFETCH(SimReply, reply);
    QFETCH(QStringList, events);

    RecordingTrace trace;
    link_->setTrace(&trace);
    sim_->setResponder([reply](const std::string &command) {
        return command == kTrigger.toStdString() ? reply : SimReply::bytes("OK\r");
    });
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(kTrigger));
    const milliseconds quiet = kTailQuiet;
    QCOMPARE(link_->receive(256, quiet).bytes, QByteArray("AB"));
    const qsizetype replyAt = trace.events.size() - 1;
    link_->replyMayGoOn(1024, quiet, kNoTimeBound);

    QElapsedTimer clock;
    clock.start();
    switch (after) {
    case AfterReply::NextCommand:
        QVERIFY(link_->send(kMarker));
        QCOMPARE(link_->receive(20, quiet).bytes, QByteArray("OK"));
        link_->close();
        break;
    case AfterReply::Close:
        link_->close();
        break;
    case AfterReply::CloseLeftForLater:
        link_->setTailOnClose(ReaderLink::TailOnClose::WaitLater);
        link_->close();
        // Nothing waited yet: the caller gives its result now, with the port still open and
        // nothing set aside.
        QVERIFY(link_->isOpen());
        QCOMPARE(trace.events.size(), replyAt + 1);
        link_->finishClose();
        break;
    case AfterReply::Stop: {
        QTimer::singleShot(quiet, link_.get(), [this] { link_->abortWait(); });
        const QByteArray setAside = link_->setAsideTail().bytes;
        // Long before the reader would have stopped sending.
        QVERIFY2(clock.elapsed() < (kEndlessPieces * kEndlessGap / 2).count(),
                 qPrintable(QStringLiteral("stopped after %1 ms").arg(clock.elapsed())));
        QVERIFY(!setAside.isEmpty());
        QVERIFY(setAside.count('x') == setAside.size());
        link_->close();
        // Stopped, the set aside bytes are traced as what came before the stop.
        QCOMPARE(trace.events.at(replyAt + 1),
                 u"set aside "_s + QString::fromLatin1(setAside.toPercentEncoding()));
        events << trace.events.at(replyAt + 1) << QStringLiteral("close");
        break;
    }
    }
    QCOMPARE(trace.events.mid(replyAt), events);
    QVERIFY(!link_->isOpen());
}

void TestLink::drippingTailEndsInTime()
{
    // A floating line, or a reader that reports something every few milliseconds, never goes
    // quiet: the wait gives up at its longest and says the reader was still sending.
    RecordingTrace trace;
    link_->setTrace(&trace);
    const SimReply reply = dripping("AB\r", "x", kDripPieces, kDripGap);
    sim_->setResponder(always(reply));
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(kTrigger));
    QCOMPARE(link_->receive(256, kTailQuiet).bytes, QByteArray("AB"));
    link_->replyMayGoOn(kManyBytes, milliseconds(250), kDripBound);

    QElapsedTimer clock;
    clock.start();
    const ReaderLink::SetAside rest = link_->setAsideTail();
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= kDripBound.count() && took < (kDripBound + kLoadMargin).count(),
             qPrintable(QStringLiteral("the wait took %1 ms").arg(took)));
    QVERIFY(rest.stillSending);
    QVERIFY(!rest.bytes.isEmpty());
    QCOMPARE(rest.bytes.count('x'), rest.bytes.size());
    QCOMPARE(trace.events.mid(trace.events.size() - 2),
             QStringList({u"set aside "_s + QString::fromLatin1(rest.bytes.toPercentEncoding()),
                          QStringLiteral("still sending")}));
    link_->close();
}

void TestLink::quietTailIsNotStillSending()
{
    sim_->setResponder(
        [](const std::string &) { return SimReply::bytes("AB\rCD").then("EF", kRestAfter); });
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(kTrigger));
    QCOMPARE(link_->receive(256, kTailQuiet).bytes, QByteArray("AB"));
    link_->replyMayGoOn(kManyBytes, milliseconds(250), kNoTimeBound);
    const ReaderLink::SetAside rest = link_->setAsideTail();
    QCOMPARE(rest.bytes, QByteArray("CDEF"));
    QVERIFY(!rest.stillSending);
    link_->close();
}

void TestLink::emptyingTellsWhatItThrewAway()
{
    // A reader that answers every command twice: the second answer is no answer to the next
    // command, and the emptying before that command finds it and says what it threw away.
    RecordingTrace trace;
    link_->setTrace(&trace);
    sim_->setResponder([](const std::string &) {
        return SimReply::bytes("\x05"
                               "D")
            .then("\x05"
                  "D",
                  kSecondAnswerAfter);
    });
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->clearInput().isEmpty());
    QVERIFY(!link_->anyCommandSent());
    QVERIFY(link_->send(QByteArrayLiteral("x0003\r")));
    QVERIFY(link_->anyCommandSent());
    QCOMPARE(link_->receiveExactly(2, kTailQuiet).bytes, QByteArray("\x05"
                                                                    "D"));
    // Both answers have left the reader: the second waits in the system's buffer, unread.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->bytesSent() >= std::size_t(4), kLoadMargin.count());
    QCOMPARE(link_->clearInput(), QByteArray("\x05"
                                             "D"));
    QCOMPARE(trace.events.last(), QStringLiteral("thrown away %05D"));
    // Emptied, the line has nothing more.
    QCOMPARE(link_->clearInput(), QByteArray());
    QCOMPARE(comm1()->bytesWaiting(), qint64(0));
    link_->close();
}

void TestLink::takenBytesHoldNoMoreThanThemselves()
{
    // A reply's bytes are kept, by the line window's history among others, for as long as it
    // holds them: a status byte must not keep the block the port read it into alive with it.
    sim_->setResponder(
        [](const std::string &) { return SimReply::bytes(std::string(kLargeRead, 'A') + "\x05"); });
    QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    QVERIFY(link_->send(kTrigger));
    QTRY_COMPARE(comm1()->bytesWaiting(), qint64(kLargeRead) + 1);
    QVERIFY(!comm1()->take(kLargeRead).isEmpty());
    const Reply status = link_->receive(1, milliseconds(250));
    QCOMPARE(status.bytes, QByteArray("\x05"));
    QVERIFY2(status.bytes.capacity() < kLargeRead,
             qPrintable(QStringLiteral("one byte holding %1").arg(status.bytes.capacity())));
    link_->close();
}

void TestLink::sendFails_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("port never opened") << "never opened";
    QTest::newRow("port closed again") << "closed";
    QTest::newRow("after the line is lost mid reply") << "lost mid reply";
    QTest::newRow("after the line is lost while idle") << "lost while idle";
}

void TestLink::sendFails()
{
    QFETCH(QString, state);

    RecordingTrace trace;
    link_->setTrace(&trace);
    QSignalSpy lost(comm1(), &SerialControl::lineLost);
    if (state != QLatin1String("never opened")) {
        QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
    }
    if (state == QLatin1String("closed")) {
        link_->close();
    } else if (state == QLatin1String("lost mid reply")) {
        sim_->setResponder(
            [](const std::string &) { return SimReply::bytes("AB").thenHangUp(milliseconds(50)); });
        QVERIFY(link_->send(kTrigger));
        const Reply reply = link_->receive(20, milliseconds(30000));
        QCOMPARE(reply.end, End::LineLost);
        QCOMPARE(lost.count(), 1);
    } else if (state == QLatin1String("lost while idle")) {
        sim_->closeLine();
        QTRY_COMPARE(lost.count(), 1);
    }
    // The program can see the line go before the emulator has marked it closed.
    const bool lineGone = state.startsWith(QLatin1String("lost"));
    if (lineGone)
        QTRY_VERIFY(sim_->lineClosed());
    const QByteArray receivedBefore = QByteArray::fromStdString(sim_->received());
    const std::size_t commandsBefore = sim_->commands().size();
    const qsizetype eventsBefore = trace.events.size();

    QVERIFY(!link_->send(QByteArrayLiteral("V\r")));
    QElapsedTimer clock;
    clock.start();
    const Reply got = link_->unsent();
    const qint64 elapsed = clock.elapsed();

    // Nothing went on the line, and the wait that never was ends at once as a lost line.
    QCOMPARE(got.end, End::LineLost);
    QVERIFY(!got.complete());
    QVERIFY(got.bytes.isEmpty());
    // Well under the shortest time-out, which a wait that did happen would take at least.
    QVERIFY2(elapsed < kAtOnceMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(trace.events.mid(eventsBefore), QStringList{QStringLiteral("replied  LineLost")});
    QVERIFY(!trace.events.join(u'\n').contains(QStringLiteral("sent V")));
    link_->setTrace(nullptr);

    // Bytes still on their way would come in before a marker sent after them; a lost line takes
    // none at all.
    if (!lineGone) {
        QVERIFY2(link_->open(CommPort::One), qPrintable(link_->error()));
        QVERIFY(link_->send(kMarker));
        link_->close();
        QVERIFY(sim_->waitForCommands(commandsBefore + 1, milliseconds(2000)));
    }
    const QByteArray marker = lineGone ? QByteArray() : kMarker;
    QCOMPARE(QByteArray::fromStdString(sim_->received()), receivedBefore + marker);
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
