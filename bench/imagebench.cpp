/*
 * Times the program's ImageTransfer against a plain client that sends the same read or write
 * commands to the same paced emulator, and checks the bytes on both sides so that a fast but wrong
 * transfer yields no figure. measure starts the line first and then runs either the whole save
 * alone or the save followed by the load, as wholeSaveOnly_ says; report picks its rows by the
 * same flag. The measuring methods return nothing: they stop at the first check that fails, and
 * measure reads the outcome from error_. A run adds its samples only after all its checks have
 * passed.
 */
#include "imagebench.h"

#include "commandset.h"
#include "moment.h"
#include "pacedline.h"
#include "rawclient.h"
#include "reporttable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Access = CommandSet::Access;

constexpr int kImageLength = 8192;
constexpr CommPort kPort = CommPort::One;
// The memory of the emulator that holds 8 KB.
constexpr CommandSet::Device kDevice = CommandSet::Device::Card16;
constexpr ReaderSim::Memory kMemory = ReaderSim::Memory::Card16;
constexpr int kByteValues = 256;
// The program and the client take turns over blocks of this many bytes.
constexpr int kBlockLength = 256;

const char kReadLetter = CommandSet::reader().letter(Access::Read, kDevice);
const char kWriteLetter = CommandSet::reader().letter(Access::Write, kDevice);
// A read is answered by a status and then the data, so the client waits for both lengths together;
// a write is answered by a status alone.
constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.limit + CommandSet::kReadData.limit;
constexpr std::size_t kWriteReplyLength = CommandSet::kWriteStatus.limit;
// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

// The program may take at most 2 % longer than the client, by the median of the runs. The label in
// report repeats this number as text and has to change with it.
constexpr double kRatioTarget = 1.02;
constexpr int kRatioDecimals = 3;
constexpr int kSecondsDecimals = 1;
constexpr double kMsPerSecond = 1000.0;

// Every byte value over and over, the carriage return among them.
QByteArray pattern(int length, int shift)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i + shift) % kByteValues);
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Takes the first kImageLength bytes, so the emulator's memory must hold at least that many.
QByteArray memoryImage(const ReaderSim &sim)
{
    const std::vector<std::uint8_t> memory = sim.memory(kMemory);
    return QByteArray(reinterpret_cast<const char *>(memory.data()), kImageLength);
}

ImageTransfer::Place place(int from)
{
    ImageTransfer::Place where;
    where.port = kPort;
    where.device = kDevice;
    where.from = from;
    return where;
}

} // namespace

ImageBench::ImageBench(int runs)
    : runs_(runs), paced_(PacedLine::options()), transfer_(link_, *this)
{}

// The load is skipped after a failed save, so that error_ still tells of the first failure.
bool ImageBench::measure()
{
    if (!PacedLine::start(paced_, link_, kPort, error_))
        return false;
    if (wholeSaveOnly_) {
        measureWholeSave();
        return error_.empty();
    }
    measureSave();
    if (error_.empty())
        measureLoad();
    return error_.empty();
}

void ImageBench::measureSave()
{
    for (int i = 0; i < runs_; ++i) {
        // The shift moves on with each run, so bytes left over from the run before would not pass
        // for this run's content.
        const QByteArray content = pattern(kImageLength, i);
        paced_.setMemory(kMemory, bytesOf(content));
        QByteArray program;
        std::string raw;
        double programMs = 0;
        double rawMs = 0;
        // Block by block, the program and then the client, so that what else the machine does
        // meanwhile weighs on both alike.
        for (int from = 0; from < kImageLength; from += kBlockLength) {
            // 8192 bytes make 32 full blocks; the minimum matters only if the lengths are changed
            // so that the last block comes out shorter.
            const int length = std::min(kBlockLength, kImageLength - from);
            const Moment before = Moment::now();
            const ImageResult saved = transfer_.save(place(from), length);
            const Moment after = Moment::now();
            // Pending Qt events are handled after the second time stamp, so their cost falls on
            // neither side.
            QCoreApplication::processEvents();
            if (!expect(saved.succeeded(),
                        "the program's save failed: " + saved.failure.toStdString()))
                return;
            program += saved.image;
            programMs += after.wallMsSince(before);

            // The client is made anew for every block and its scope ends before the clock is read,
            // so setting it up and destroying it both count in its time, as does the wait for
            // quiet.
            const Moment rawBefore = Moment::now();
            {
                RawClient client(paced_.devicePath());
                for (int address = from; address < from + length; ++address) {
                    const std::string command =
                        CommandSet::readCommand(kReadLetter, address).toStdString();
                    std::string reply;
                    if (!expect(
                            client.exchangeExactly(command, kReadReplyLength, kRawLimit, &reply),
                            "the paced emulator did not answer the plain client's read"))
                        return;
                    // Drops the status at the front of the reply and keeps the data that follows
                    // it.
                    raw += reply.substr(CommandSet::kReadStatus.limit);
                }
                if (!expect(client.waitForQuiet(CommandSet::kReplyTail.timeout),
                            "the plain client's line failed while it waited for quiet"))
                    return;
            }
            rawMs += Moment::now().wallMsSince(rawBefore);
        }
        // Compared once all blocks are in, outside both timed stretches. Each side has to match
        // what was put into the memory, not merely the other side.
        if (!expect(program == content && QByteArray::fromStdString(raw) == content,
                    "a save did not bring the memory as it is"))
            return;
        saveProgramS_.add(programMs / kMsPerSecond);
        // The times of all blocks are summed first, so a run gives one ratio: 10200 ms against
        // 10000 ms is 1.02.
        saveRatio_.add(programMs / rawMs);
    }
}

// Here the program saves all 8192 bytes in a single call and the client follows with all its
// reads, instead of taking turns by block. What the machine does meanwhile can therefore weigh on
// one side more than on the other.
void ImageBench::measureWholeSave()
{
    // One warm-up run, thrown away.
    for (int i = 0; i <= runs_; ++i) {
        const QByteArray content = pattern(kImageLength, i);
        paced_.setMemory(kMemory, bytesOf(content));
        const Moment before = Moment::now();
        const ImageResult saved = transfer_.save(place(0), kImageLength);
        const Moment after = Moment::now();
        QCoreApplication::processEvents();
        if (!expect(saved.succeeded() && saved.image == content,
                    "the program's whole save did not bring the memory as it is: " +
                        saved.failure.toStdString()))
            return;
        const double programMs = after.wallMsSince(before);

        std::string raw;
        const Moment rawBefore = Moment::now();
        {
            RawClient client(paced_.devicePath());
            for (int address = 0; address < kImageLength; ++address) {
                const std::string command =
                    CommandSet::readCommand(kReadLetter, address).toStdString();
                std::string reply;
                if (!expect(client.exchangeExactly(command, kReadReplyLength, kRawLimit, &reply),
                            "the paced emulator did not answer the plain client's read"))
                    return;
                raw += reply.substr(CommandSet::kReadStatus.limit);
            }
            if (!expect(client.waitForQuiet(CommandSet::kReplyTail.timeout),
                        "the plain client's line failed while it waited for quiet"))
                return;
        }
        const double rawMs = Moment::now().wallMsSince(rawBefore);
        if (!expect(QByteArray::fromStdString(raw) == content,
                    "the plain client's whole save did not bring the memory as it is"))
            return;
        // The warm-up has to pass the same checks and only its times are dropped: with 5 runs the
        // loop goes round 6 times and leaves 5 samples.
        if (i == 0)
            continue;
        wholeSaveProgramS_.add(programMs / kMsPerSecond);
        wholeSaveClientS_.add(rawMs / kMsPerSecond);
        wholeSaveRatio_.add(programMs / rawMs);
    }
}

void ImageBench::measureLoad()
{
    for (int i = 0; i < runs_; ++i) {
        // The program writes one image and the client another, each different from what the
        // memory held before, so that every write changes it.
        const QByteArray image = pattern(kImageLength, 2 * i + 1);
        const QByteArray rawImage = pattern(kImageLength, 2 * i + 2);
        double programMs = 0;
        double rawMs = 0;
        for (int from = 0; from < kImageLength; from += kBlockLength) {
            const int length = std::min(kBlockLength, kImageLength - from);
            const Moment before = Moment::now();
            const ImageResult loaded =
                transfer_.load(place(from), image.mid(from, length), ImageTransfer::Check::None);
            const Moment after = Moment::now();
            QCoreApplication::processEvents();
            // The program's block has to be compared now, because the client is about to overwrite
            // the same addresses. The comparison lies outside both timed stretches.
            if (!expect(loaded.succeeded() &&
                            memoryImage(paced_).mid(from, length) == image.mid(from, length),
                        "the program's load did not leave the image in the memory"))
                return;
            programMs += after.wallMsSince(before);

            const Moment rawBefore = Moment::now();
            {
                RawClient client(paced_.devicePath());
                for (int address = from; address < from + length; ++address) {
                    const std::string command =
                        CommandSet::writeCommand(kWriteLetter, address,
                                                 static_cast<uchar>(rawImage.at(address)))
                            .toStdString();
                    if (!expect(client.exchangeExactly(command, kWriteReplyLength, kRawLimit),
                                "the paced emulator did not answer the plain client's write"))
                        return;
                }
                if (!expect(client.waitForQuiet(CommandSet::kReplyTail.timeout),
                            "the plain client's line failed while it waited for quiet"))
                    return;
            }
            rawMs += Moment::now().wallMsSince(rawBefore);
        }
        // Once the last block is done the client's bytes cover the whole image, so one comparison
        // is enough for its side.
        if (!expect(memoryImage(paced_) == rawImage,
                    "the plain client's load did not leave the image in the memory"))
            return;
        loadProgramS_.add(programMs / kMsPerSecond);
        loadRatio_.add(programMs / rawMs);
    }
}

// The transfer is constructed with this object and the function has to exist, but the bench has no
// use for progress, and an empty body adds next to nothing to the timed transfer.
void ImageBench::progressed(int, int) {}

void ImageBench::report(ReportTable &table) const
{
    if (wholeSaveOnly_) {
        reportWholeSave(table);
        return;
    }
    using T = ReportTable;
    table.section("Card images at 9600 baud: program / plain POSIX client, same exchanges");
    // Only the two ratios are held to a target; the wall times below are there for reference.
    const T::Target ratio = T::medianAtMost(kRatioTarget, "<= 1.02");
    table.add("saving an 8 KB image (8192 reads)", "x", saveRatio_, ratio, kRatioDecimals);
    table.add("loading an 8 KB image (8192 writes, no read-back)", "x", loadRatio_, ratio,
              kRatioDecimals);
    table.add("program's save, wall time", "s", saveProgramS_, T::reference(), kSecondsDecimals);
    table.add("program's load, wall time", "s", loadProgramS_, T::reference(), kSecondsDecimals);
}

// No row has a target here. The seconds are printed with three decimals, like the ratio, where the
// block by block report gives one.
void ImageBench::reportWholeSave(ReportTable &table) const
{
    using T = ReportTable;
    table.section("A whole 8 KB image saved in one run at 9600 baud");
    table.add("program / plain POSIX client, same reads", "x", wholeSaveRatio_, T::reference(),
              kRatioDecimals);
    table.add("program's save, wall time", "s", wholeSaveProgramS_, T::reference(), kRatioDecimals);
    table.add("plain client's reads, wall time", "s", wholeSaveClientS_, T::reference(),
              kRatioDecimals);
}
