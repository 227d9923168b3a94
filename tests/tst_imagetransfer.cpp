// Whole-image transfers on their own: saving, loading and checking a memory range byte by byte
// against the emulator on a real pseudo-terminal, through the real link, and what the reader
// received for them. Also how an image and the bytes read back are compared.

#include "imagebytes.h"
#include "imageobserver.h"
#include "imagetransfer.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "programrun.h"
#include "readerlink.h"
#include "readersim.h"
#include "responders.h"
#include "tracewriter.h"
#include "wireletters.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using Device = CommandSet::Device;
using Memory = ReaderSim::Memory;
using Outcome = ImageResult::Outcome;
using Check = ImageTransfer::Check;
using SimReply = ReaderSim::Reply;

Q_DECLARE_METATYPE(Outcome)

namespace {

// Given to port two by init(), so that unableToOpen() has a port whose opening fails.
const QString kMissing = ProgramRun::kMissingDevice;

// Every byte value, then again from the other end, for ranges longer than 256.
QByteArray pattern(int length)
{
    QByteArray bytes;
    // The cast keeps the low eight bits. Bytes 0 to 255 are 0 to 255; byte 256 is 255 - 256 = -1,
    // stored as 0xFF, and byte 511 is 0x00. No byte equals the one 256 places further on, so a
    // transfer whose addresses wrap at 256 is noticed.
    for (int i = 0; i < length; ++i)
        bytes += static_cast<char>(
            (i / ImageBytes::kByteValues) % 2 == 0 ? i : ImageBytes::kByteValues - 1 - i);
    return bytes.left(length);
}

// Copies the bytes, so the result does not depend on the vector afterwards. The caller keeps from
// + length within the vector; nothing here checks it.
QByteArray slice(const std::vector<std::uint8_t> &memory, int from, int length)
{
    return QByteArray(reinterpret_cast<const char *>(memory.data()) + from, length);
}

char readLetter(Device device)
{
    return WireLetters::of(device).read;
}

char writeLetter(Device device)
{
    return WireLetters::of(device).write;
}

// The emulator memory behind a device, so that a test can fill or inspect directly what the
// transfer reaches over the link.
Memory memoryOf(Device device)
{
    return WireLetters::of(device).simMemory;
}

// Keeps every report, and can do something when one comes.
class RecordingObserver : public ImageObserver
{
public:
    void progressed(int done, int total) override
    {
        // Stored before the hook runs, so a hook that stops the transfer still finds its own
        // report in the list.
        reports.append({done, total});
        if (onProgress)
            onProgress(done);
    }

    QList<QPair<int, int>> reports;
    // Runs inside the transfer that is reporting, which is how stopBetweenBytes() gets to call
    // stop() at an exact byte. When empty, reports are just recorded.
    std::function<void(int done)> onProgress;
};

} // namespace

// The transfer tests run one or more transfers against a freshly started emulator and look at them
// from several sides: the returned result, the reports the observer collected, and the commands or
// memory the emulator ended up with. Qt Test calls init() and cleanup() around each data row, so
// no row sees the memory, the received bytes or a pending stop of the one before. compare() is the
// exception in kind: it calls ByteDifference directly and transfers nothing.
class TestImageTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void save_data();
    void save();
    void dataCarriageReturnIsTraced();
    void load_data();
    void load();
    void roundTrip();
    void verifyFindsDifferences();
    void failures_data();
    void failures();
    void unableToOpen();
    void stopBetweenBytes();
    void stopDuringWait();
    void stopBeforeStart();

    void compare_data();
    void compare();

private:
    // Leaves the port at its default, which has to be the one init() connects to the emulator. A
    // test that wants the other port sets it afterwards.
    ImageTransfer::Place place(Device device, int from) const;

    // Members are destroyed in reverse order: the transfer before the observer and the link it was
    // built on, and the link before the emulator at its other end.
    std::unique_ptr<ReaderSim> sim_;
    std::unique_ptr<ReaderLink> link_;
    RecordingObserver observer_;
    std::unique_ptr<ImageTransfer> transfer_;
};

void TestImageTransfer::init()
{
    sim_ = std::make_unique<ReaderSim>();
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    link_ = std::make_unique<ReaderLink>();
    // The emulator's path is asked for after start() has succeeded, and the link is told of it
    // before the transfer is built.
    link_->setDevice(CommPort::One, QString::fromStdString(sim_->devicePath()));
    link_->setDevice(CommPort::Two, kMissing);
    // A new value drops the old reports and, as important, the old hook: one left from
    // stopBetweenBytes() would stop a later transfer at its seventh byte. The object itself stays
    // the same, and transfer_ is given a reference to it.
    observer_ = RecordingObserver();
    transfer_ = std::make_unique<ImageTransfer>(*link_, observer_);
}

// Undoes init() in reverse, so nothing is taken away while something built on it still exists.
void TestImageTransfer::cleanup()
{
    transfer_.reset();
    link_.reset();
    sim_.reset();
}

ImageTransfer::Place TestImageTransfer::place(Device device, int from) const
{
    ImageTransfer::Place where;
    where.device = device;
    where.from = from;
    return where;
}

void TestImageTransfer::save_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");

    QTest::newRow("8-bit card, whole") << Device::Card8 << 0 << ImageBytes::kByteValues;
    // 255 + 1 = 256: the range ends exactly at the end of the memory.
    QTest::newRow("8-bit card, last byte") << Device::Card8 << 255 << 1;
    // Covers 200 to 799, so it crosses 256, 512 and 768, where the pattern changes direction.
    QTest::newRow("16-bit card, across 256") << Device::Card16 << 200 << 600;
    QTest::newRow("16-bit card, five-digit addresses") << Device::Card16 << 8000 << 192;
    QTest::newRow("internal memory") << Device::IntEprom << 3 << 300;
}

void TestImageTransfer::save()
{
    QFETCH(Device, device);
    QFETCH(int, from);
    QFETCH(int, length);

    const Memory memory = memoryOf(device);
    // The pattern fills the whole memory and not just the range, so a read at a shifted address
    // brings back a wrong byte instead of an untouched one.
    const int size = static_cast<int>(sim_->memory(memory).size());
    const QByteArray content = pattern(size);
    sim_->setMemory(memory, ImageBytes::toMemory(content));

    const ImageResult result = transfer_->save(place(device, from), length);
    QCOMPARE(result.outcome, Outcome::Done);
    QCOMPARE(result.image, content.mid(from, length));
    QCOMPARE(result.done, length);
    // Compared as a whole: a repeated, missing or reordered command fails here even when the image
    // came out right.
    QCOMPARE(QByteArray::fromStdString(sim_->received()),
             ImageBytes::reads(readLetter(device), from, length));
    // One report for each byte, the last one saying that all are done.
    QCOMPARE(observer_.reports.size(), length);
    QCOMPARE(observer_.reports.constLast(), qMakePair(length, length));
    // The transfer closes the link itself; the test does not do it.
    QVERIFY(!link_->isOpen());
}

void TestImageTransfer::dataCarriageReturnIsTraced()
{
    // A data byte 0x0D is taken as the data, and the trace shows it as such, not as the end of
    // a reply.
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(ImageBytes::everyByte()));
    QBuffer traced;
    QVERIFY(traced.open(QIODevice::WriteOnly));
    TraceWriter trace(traced);
    link_->setTrace(&trace);

    // Here '\r' serves as the address, 13. The memory holds at each address the value of that
    // address, so the one byte saved is a carriage return.
    const ImageResult result = transfer_->save(place(Device::Card8, '\r'), 1);
    QCOMPARE(result.outcome, Outcome::Done);
    QCOMPARE(result.image, QByteArray("\r"));
    const QString text = QString::fromUtf8(traced.data());
    QVERIFY2(text.contains(QStringLiteral("--- save image")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("<-  <CR>  [character limit]")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("[CR]")), qPrintable(text));
}

void TestImageTransfer::load_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("readBack");

    QTest::newRow("8-bit card, every byte, read back")
        << Device::Card8 << 0 << ImageBytes::everyByte() << true;
    QTest::newRow("8-bit card, no read back")
        << Device::Card8 << 0 << ImageBytes::everyByte() << false;
    QTest::newRow("16-bit card, past 9999") << Device::Card16 << 100 << pattern(700) << true;
    // The single byte is a carriage return, the character that also ends a command, so it has to
    // go out and come back as plain data.
    QTest::newRow("internal memory, one byte")
        << Device::IntEprom << 1023 << QByteArray("\r") << true;
}

void TestImageTransfer::load()
{
    QFETCH(Device, device);
    QFETCH(int, from);
    QFETCH(QByteArray, image);
    QFETCH(bool, readBack);

    const Memory memory = memoryOf(device);
    // Copied before the load, to show afterwards that the bytes around the range were left alone.
    const std::vector<std::uint8_t> before = sim_->memory(memory);
    const int length = static_cast<int>(image.size());

    const ImageResult result =
        transfer_->load(place(device, from), image, readBack ? Check::ReadBack : Check::None);
    QCOMPARE(result.outcome, Outcome::Done);
    // A byte counts once when written and once more when read back: 256 bytes make 512 steps with
    // the check and 256 without.
    const int steps = readBack ? 2 * length : length;
    QCOMPARE(result.done, steps);
    QCOMPARE(observer_.reports.constLast(), qMakePair(steps, steps));

    // The read-back begins after the last write. Reading each byte straight after writing it would
    // give the same memory but fail this comparison.
    QByteArray expected = ImageBytes::writes(writeLetter(device), from, image);
    if (readBack)
        expected += ImageBytes::reads(readLetter(device), from, length);
    QCOMPARE(QByteArray::fromStdString(sim_->received()), expected);

    // The range holds the image, the rest of the memory is as it was.
    const std::vector<std::uint8_t> after = sim_->memory(memory);
    QCOMPARE(slice(after, from, length), image);
    // For 700 bytes from 100, the surroundings are 0 to 99 and 800 to the end. When the range
    // touches an edge of the memory, the slice on that side is empty.
    const int size = static_cast<int>(after.size());
    QCOMPARE(slice(after, 0, from), slice(before, 0, from));
    QCOMPARE(slice(after, from + length, size - from - length),
             slice(before, from + length, size - from - length));
}

void TestImageTransfer::roundTrip()
{
    // At 1000 bytes the image passes 256 several times, in the save, the load and the verify
    // alike.
    const QByteArray image = pattern(1000);
    sim_->setMemory(Memory::Card16, ImageBytes::toMemory(image));
    const ImageResult saved = transfer_->save(place(Device::Card16, 0), 1000);
    QCOMPARE(saved.outcome, Outcome::Done);

    // Onto another memory, then checked there.
    const ImageResult loaded =
        transfer_->load(place(Device::IntEprom, 0), saved.image, Check::None);
    QCOMPARE(loaded.outcome, Outcome::Done);
    // The load was made without its own check, so this is the first time the written bytes are
    // read over the link.
    const ImageResult verified = transfer_->verify(place(Device::IntEprom, 0), saved.image);
    QCOMPARE(verified.outcome, Outcome::Done);
    // Looked up in the emulator directly, so that a mistake shared by load() and verify() cannot
    // hide.
    QCOMPARE(slice(sim_->memory(Memory::IntEprom), 0, 1000), image);
}

void TestImageTransfer::verifyFindsDifferences()
{
    const QByteArray image = ImageBytes::everyByte();
    QByteArray card = image;
    // Three cases at once: a carriage return expected but not found, one found but not expected,
    // and a zero in the very last byte.
    card[0x0D] = 'x';
    card[0x80] = '\r';
    card[0xFF] = 0;
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(card));

    const ImageResult result = transfer_->verify(place(Device::Card8, 0), image);
    QCOMPARE(result.outcome, Outcome::Differs);
    // Address and values describe the first difference alone; the later two show up just in the
    // count.
    QCOMPARE(result.difference.address, 0x0D);
    QCOMPARE(result.difference.expected, uchar(0x0D));
    QCOMPARE(result.difference.found, uchar('x'));
    QCOMPARE(result.difference.count, 3);
    // The whole range is read, so that every difference is counted.
    QCOMPARE(result.done, ImageBytes::kByteValues);
    // The result carries what was read from the card, not the image it was compared with.
    QCOMPARE(result.image, card);

    // A load whose writes the card does not keep is found out by its read-back.
    sim_->setWriteObserver([](Memory) { return true; });
    // Of the three writes, to 5, 6 and 7, the last is answered here with the good status in the
    // emulator's place, so the byte is not stored. Address 7 keeps its old value, 7, while the
    // writes to 5 and 6 take effect, hence a count of one.
    sim_->setResponder(onCommand("y0007A\r", SimReply::bytes(std::string(1, ReaderSim::kGood))));
    const ImageResult loaded =
        transfer_->load(place(Device::Card8, 5), QByteArray("AAA"), Check::ReadBack);
    QCOMPARE(loaded.outcome, Outcome::Differs);
    QCOMPARE(loaded.difference.address, 7);
    QCOMPARE(loaded.difference.expected, uchar('A'));
    QCOMPARE(loaded.difference.found, uchar(card.at(7)));
    QCOMPARE(loaded.difference.count, 1);
}

void TestImageTransfer::failures_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("cardInserted");
    QTest::addColumn<ReaderSim::Responder>("responder");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("failedAt");
    QTest::addColumn<int>("commands");

    const QString noCard = OperatorTexts::kNoCard;
    const QString silent = OperatorTexts::kCardErrorTimeout;
    // Answers n commands normally and is silent from then on. Commands are numbered from 0 and
    // nullopt leaves the answer to the emulator, so n = 5 lets 0 to 4 through: five bytes done
    // from address 10, failure at 15, six commands sent. The inner lambda copies n because it
    // outlives this call.
    const auto silentFrom = [](int n) {
        return inTurn({}, [n](int index) -> std::optional<SimReply> {
            if (index >= n)
                return SimReply::silence();
            return std::nullopt;
        });
    };
    // Without a card the very first byte fails: address 10, one command.
    QTest::newRow("save, no card") << true << false << ReaderSim::Responder() << noCard << 10 << 1;
    QTest::newRow("load, no card") << false << false << ReaderSim::Responder() << noCard << 10 << 1;
    QTest::newRow("save, reader silent after 5")
        << true << true << silentFrom(5) << silent << 15 << 6;
    QTest::newRow("load, reader silent after 5")
        << false << true << silentFrom(5) << silent << 15 << 6;
    // Command 3 is the fourth. It gets the good status but no data byte after it, so three bytes
    // are done and the wait at 10 + 3 = 13 runs out.
    QTest::newRow("save, silent for the data byte")
        << true << true << atCommand(3, SimReply::bytes(std::string(1, ReaderSim::kGood))) << silent
        << 13 << 4;
    QTest::newRow("save, read refused")
        << true << true << atCommand(2, SimReply::bytes(std::string(1, ReaderSim::kReadFailed)))
        << OperatorTexts::kCardErrorStatus << 12 << 3;
    // Refusing command 4 leaves four bytes written: failure at 14 after five commands.
    QTest::newRow("load, write refused")
        << false << true << atCommand(4, SimReply::bytes(std::string(1, ReaderSim::kWriteFailed)))
        << OperatorTexts::kWriteError << 14 << 5;
}

void TestImageTransfer::failures()
{
    QFETCH(bool, saving);
    QFETCH(bool, cardInserted);
    QFETCH(ReaderSim::Responder, responder);
    QFETCH(QString, failure);
    QFETCH(int, failedAt);
    QFETCH(int, commands);

    // Not zero, so that an address and a number of bytes done cannot be mistaken for each other.
    constexpr int kFrom = 10;
    constexpr int kLength = 20;
    sim_->setCardInserted(cardInserted);
    sim_->setResponder(responder);
    const ImageResult result =
        saving ? transfer_->save(place(Device::Card16, kFrom), kLength)
               : transfer_->load(place(Device::Card16, kFrom), pattern(kLength), Check::ReadBack);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.failure, failure);
    QCOMPARE(result.failedAddress, failedAt);
    // Holds for the loads too because their rows fail while writing. In the read-back, the 20
    // writes would already be counted in done.
    QCOMPARE(result.done, failedAt - kFrom);
    QVERIFY(!link_->isOpen());
    // Nothing is asked for after the failure.
    QCOMPARE(int(sim_->commands().size()), commands);
}

void TestImageTransfer::unableToOpen()
{
    ImageTransfer::Place where = place(Device::Card8, 0);
    where.port = CommPort::Two;
    const ImageResult result = transfer_->save(where, 10);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.failure, OperatorTexts::kUnableToOpen);
    QVERIFY(!result.detail.isEmpty());
    // No byte was being transferred yet. Zero would not do for that, being a real address.
    QCOMPARE(result.failedAddress, -1);
    QCOMPARE(result.done, 0);
}

void TestImageTransfer::stopBetweenBytes()
{
    constexpr int kStopAfter = 7;
    // Called from within load(), after the seventh byte is done and before the eighth is sent.
    observer_.onProgress = [this](int done) {
        if (done == kStopAfter)
            transfer_->stop();
    };
    const ImageResult result =
        transfer_->load(place(Device::Card16, 0), pattern(50), Check::ReadBack);
    QCOMPARE(result.outcome, Outcome::Stopped);
    QCOMPARE(result.done, kStopAfter);
    QVERIFY(!link_->isOpen());
    // Exactly seven writes and no read: the stop also cancels the read-back that was asked for.
    // The first seven bytes of pattern(50) are pattern(7).
    QCOMPARE(QByteArray::fromStdString(sim_->received()),
             ImageBytes::writes(writeLetter(Device::Card16), 0, pattern(kStopAfter)));
}

void TestImageTransfer::stopDuringWait()
{
    // The reader goes silent; a stop while the program waits for it ends the wait at once and
    // the transfer as stopped, not as failed.
    constexpr int kAnswered = 4;
    // Commands 0 to 3 are answered; the fifth gets no reply, and the transfer waits there.
    sim_->setResponder(inTurn({}, [](int index) -> std::optional<SimReply> {
        if (index >= kAnswered)
            return SimReply::silence();
        return std::nullopt;
    }));
    QTimer poll;
    poll.setInterval(1);
    QElapsedTimer sinceStop;
    // save() does not return until it is over, so the stop has to come from a timer, which fires
    // because events are handled during the wait.
    connect(&poll, &QTimer::timeout, this, [&] {
        // More than four commands means that the unanswered one has arrived. The timer keeps
        // firing, and the validity test makes sure that the stop is sent once and timed from that
        // moment.
        if (sim_->commands().size() > std::size_t(kAnswered) && !sinceStop.isValid()) {
            sinceStop.start();
            transfer_->stop();
        }
    });
    poll.start();
    const ImageResult result = transfer_->save(place(Device::Card8, 0), 100);
    QCOMPARE(result.outcome, Outcome::Stopped);
    QCOMPARE(result.done, kAnswered);
    // Valid only if the timer got to run during the wait; otherwise the elapsed time below would
    // mean nothing.
    QVERIFY(sinceStop.isValid());
    // Well inside the 250 ms the wait would have lasted.
    QVERIFY2(sinceStop.elapsed() < 200, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(!link_->isOpen());
}

// A stop made while nothing runs is kept for the next transfer, which ends before sending a single
// byte. Starting a transfer must therefore not clear it first.
void TestImageTransfer::stopBeforeStart()
{
    transfer_->stop();
    const ImageResult result = transfer_->save(place(Device::Card8, 0), 10);
    QCOMPARE(result.outcome, Outcome::Stopped);
    QCOMPARE(result.done, 0);
    QVERIFY(sim_->received().empty());
}

void TestImageTransfer::compare_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("found");
    QTest::addColumn<bool>("differs");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("want");
    QTest::addColumn<int>("got");
    QTest::addColumn<int>("count");

    // The four zeros are fillers: compare() returns before it looks at them when there is no
    // difference.
    QTest::newRow("alike") << 0 << ImageBytes::everyByte() << ImageBytes::everyByte() << false << 0
                           << 0 << 0 << 0;
    QTest::newRow("first byte") << 100 << QByteArray("abc") << QByteArray("xbc") << true << 100
                                << int('a') << int('x') << 1;
    // Values above 127 have to come out unsigned, 0xFF as 255 and not as -1. The lengths are given
    // because the literals hold raw bytes.
    QTest::newRow("last byte, high values")
        << 0 << QByteArray("\x01\xff", 2) << QByteArray("\x01\xfe", 2) << true << 1 << 0xFF << 0xFE
        << 1;
    // Positions 1, 3 and 5 differ. Addresses count from 5, so the first is 5 + 1 = 6, and the
    // count is 3.
    QTest::newRow("several") << 5 << QByteArray("abcdef") << QByteArray("aXcYeZ") << true << 6
                             << int('b') << int('X') << 3;
    // What was found is one byte short. The missing byte counts as a difference, with 0 given as
    // found.
    QTest::newRow("carriage return against nothing")
        << 0 << QByteArray("\r\r") << QByteArray("\r") << true << 1 << 0x0D << 0 << 1;
}

void TestImageTransfer::compare()
{
    QFETCH(int, from);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, found);
    QFETCH(bool, differs);
    QFETCH(int, address);
    QFETCH(int, want);
    QFETCH(int, got);
    QFETCH(int, count);

    const std::optional<ImageResult::Difference> difference =
        ByteDifference::between(from, expected, found);
    // Once this holds, the return below is taken just by rows that expect no difference, so a
    // missed one cannot slip through.
    QCOMPARE(difference.has_value(), differs);
    if (!difference)
        return;
    QCOMPARE(difference->address, address);
    QCOMPARE(int(difference->expected), want);
    QCOMPARE(int(difference->found), got);
    QCOMPARE(difference->count, count);
}

// A core application is enough: it has the event loop that stopDuringWait() relies on and needs no
// display.
QTEST_GUILESS_MAIN(TestImageTransfer)
#include "tst_imagetransfer.moc"
