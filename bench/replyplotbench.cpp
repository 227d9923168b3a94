/*
 * Has a separate timer program draw the images and sorts its lines as they arrive: times go to the
 * sample sets, the record count and image sizes to the fields that report() quotes in its
 * headings. measure() therefore comes before report().
 */
#include "replyplotbench.h"

#include "reporttable.h"
#include "timerprogram.h"

#include <chrono>
#include <map>
#include <sstream>

namespace {

// Feeding the 6.4 million records takes a few seconds, each image well under one; a program
// that takes this long for a line is broken.
constexpr std::chrono::milliseconds kReportLimit{120000};
constexpr double kRenderTargetMs = 2000.0;
constexpr int kMsDecimals = 1;
constexpr double kBytesPerKb = 1024.0;

std::string kb(std::size_t bytes)
{
    std::ostringstream text;
    // Adding a half before the cut rounds to the nearest: 1536 bytes are 1.5 and become 2 KB, 1500
    // bytes become 1 KB.
    text << static_cast<long long>(double(bytes) / kBytesPerKb + 0.5) << " KB";
    return text.str();
}

} // namespace

ReplyPlotBench::ReplyPlotBench(int runs, std::string program)
    : runs_(runs), program_(std::move(program))
{}

bool ReplyPlotBench::measure()
{
    TimerProgram timer(program_, runs_);
    if (!timer.start(error_))
        return false;
    // Keyed by the first word of a line, so a new kind of time needs just an entry here and a row
    // in the report.
    const std::map<std::string, Samples *> figures = {
        {"feed", &feedMs_}, {"svg", &svgMs_}, {"png", &pngMs_}};
    const bool read = timer.readUntilDone(
        kReportLimit, "image of 100,000 rounds",
        [&](const std::string &line) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            // This line and the image line are taken out first because what follows their name is
            // no time in milliseconds: "image svg 20480" carries a format and a size.
            if (name == "records") {
                words >> records_;
                return !words.fail();
            }
            if (name == "image") {
                std::string format;
                std::size_t bytes = 0;
                words >> format >> bytes;
                (format == "svg" ? svgBytes_ : pngBytes_) = bytes;
                return !words.fail() && (format == "svg" || format == "png");
            }
            double ms = 0;
            words >> ms;
            const auto figure = figures.find(name);
            // A missing number and an unknown name are both refused, so a change in the timer's
            // output shows up instead of being dropped.
            if (words.fail() || figure == figures.end())
                return false;
            figure->second->add(ms);
            return true;
        },
        error_);
    timer.stop();
    // The check for empty sets is reached only after a good read, so it cannot replace an earlier
    // reason. With zero runs the timer draws just its warm-up images, prints no svg or png time,
    // and the bench fails here.
    return read && expect(!svgMs_.empty() && !pngMs_.empty() && !feedMs_.empty(),
                          program_ + " drew no image");
}

void ReplyPlotBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("The burn-in's picture of 100,000 rounds of the check (" +
                  std::to_string(records_) + " replies, 1 in 1000 timed out), headless");
    table.add("drawn as SVG (" + kb(svgBytes_) + ")", "ms", svgMs_,
              T::allAtMost(kRenderTargetMs, "< 2000"), kMsDecimals);
    table.add("drawn as PNG (" + kb(pngBytes_) + ")", "ms", pngMs_,
              T::allAtMost(kRenderTargetMs, "< 2000"), kMsDecimals);
    table.add("every exchange taken in as the run went, all told (one run)", "ms", feedMs_,
              T::reference(), kMsDecimals);
}
