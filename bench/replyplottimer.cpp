// zem-bench-replyplot: the burn-in's picture of a run of 100,000 rounds of the reader check, each
// the check without a scratch area on a paced 9600-baud line (about 2.65 s a round, some 74
// hours), with one exchange in a thousand timed out and its round failed. Feeds every
// exchange's record to a ReplyPlot once, timing that, then renders the SVG and the PNG image as
// many times as ZEM_BENCH_RUNS says after one warm-up each. Prints one line per figure:
// "feed <ms>", "svg <ms>", "png <ms>", then "done"; besides, "records <count>" once they are fed
// and "image <svg|png> <bytes>" after each kind's first image. An image that is not one, or a
// picture without its marks, ends it with a status of 1 and nothing more. With ZEM_BENCH_IMAGES
// set to a folder, the first image of each kind is kept there, replies.svg and replies.png, to
// be looked at.

#include "commandset.h"
#include "exchangerecord.h"
#include "replyplot.h"
#include "timerfigure.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using Kind = ReplyTimes::Kind;
using Device = CommandSet::Device;
using Duration = Reply::Clock::duration;

constexpr int kRounds = 100000;
// A byte at 9600 baud, 8N1.
constexpr auto kByte = std::chrono::duration_cast<Duration>(std::chrono::microseconds(1042));
// What each command and reply of a round puts on the line.
constexpr int kIdentifyOut = 2;
constexpr int kIdentifyIn = 19;
constexpr int kReadOut = 6;
constexpr int kDumpOut = 2;
constexpr int kDumpIn = 256;
// The wait for the line to go quiet after a dump and after each memory's reads.
constexpr Duration kQuiet = CommandSet::kReplyTail.timeout;
constexpr Duration kTimeOut = CommandSet::kDumpReply.timeout;
// A reply's time beyond its bytes: the reader's own, up to a millisecond, and now and then a slow
// one of up to 40 ms.
constexpr double kJitterMs = 1.0;
constexpr double kSlowShare = 0.01;
constexpr double kSlowMs = 40.0;
constexpr double kTimeOutShare = 0.001;
constexpr unsigned kSeed = 20270103;
constexpr char kSvgStart[] = "<?xml";
constexpr char kPngStart[] = "\x89PNG";

// The records of a run, drawn from one seed so that every run of the bench draws the same.
class Run
{
public:
    explicit Run(ReplyPlot &plot) : plot_(plot) {}

    void round()
    {
        bool failed = false;
        failed |= exchange(Kind::Identify, std::nullopt, std::nullopt, kIdentifyOut, kIdentifyIn);
        for (const Device device : {Device::Card8, Device::Card16, Device::IntEprom}) {
            failed |= exchange(Kind::DumpFirstByte, device, std::nullopt, kDumpOut, 1);
            now_ += (kDumpIn - 1) * kByte + kQuiet;
            for (int address = 0; address < CommandSet::kReadCount; ++address) {
                failed |= exchange(Kind::ReadStatus, device, address, kReadOut, 1);
                failed |= exchange(Kind::ReadData, device, address, 0, 1);
            }
            now_ += kQuiet;
        }
        if (failed)
            plot_.addFailedRound(now_);
    }

private:
    // One reply waited for; true when it timed out.
    bool exchange(Kind kind, std::optional<Device> device, std::optional<int> address, int out,
                  int in)
    {
        now_ += out * kByte;
        ExchangeRecord record;
        record.kind = kind;
        record.device = device;
        record.address = address;
        record.sinceStart = now_;
        if (chance_(random_) < kTimeOutShare) {
            record.ending = ExchangeRecord::Ending::TimeOut;
            now_ += kTimeOut;
        } else {
            const double extraMs =
                chance_(random_) * kJitterMs + (chance_(random_) < kSlowShare ? kSlowMs : 0.0);
            const Duration time =
                in * kByte + std::chrono::duration_cast<Duration>(
                                 std::chrono::duration<double, std::milli>(extraMs));
            record.replyTime = time;
            now_ += time;
        }
        plot_.add(record);
        ++records_;
        return record.failed();
    }

public:
    long long records() const { return records_; }

private:
    ReplyPlot &plot_;
    long long records_ = 0;
    Duration now_{};
    std::mt19937 random_{kSeed};
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
};

// Keeps an image where ZEM_BENCH_IMAGES says, if it says; false when it could not be written.
bool keep(const QByteArray &image, const char *suffix)
{
    const QString folder = qEnvironmentVariable("ZEM_BENCH_IMAGES");
    if (folder.isEmpty())
        return true;
    QFile file(QDir(folder).filePath(QStringLiteral("replies.") + QLatin1String(suffix)));
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size() && file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int runs = qEnvironmentVariableIntValue("ZEM_BENCH_RUNS");

    ReplyPlot plot;
    QElapsedTimer clock;
    clock.start();
    Run run(plot);
    for (int i = 0; i < kRounds; ++i)
        run.round();
    printTimerFigure("feed", clock.nsecsElapsed());
    std::printf("records %lld\n", run.records());
    // Every time-out and failed round has its mark, or the picture would hide them.
    if (plot.timeOutMarks().empty() || plot.failureMarks().empty())
        return 1;

    for (const auto &[format, name, start] :
         {std::tuple(ReplyPlot::Format::Svg, "svg", QByteArray(kSvgStart)),
          std::tuple(ReplyPlot::Format::Png, "png", QByteArray(kPngStart))}) {
        for (int i = 0; i <= runs; ++i) {
            clock.start();
            const std::optional<QByteArray> image = plot.render(format);
            const qint64 ns = clock.nsecsElapsed();
            if (!image || !image->startsWith(start))
                return 1;
            if (i == 0) {
                if (!keep(*image, name))
                    return 1;
                std::printf("image %s %lld\n", name, static_cast<long long>(image->size()));
            } else {
                printTimerFigure(name, ns);
            }
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
