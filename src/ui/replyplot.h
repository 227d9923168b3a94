#pragma once

#include "exchangerecord.h"
#include "replyhistogram.h"
#include "replytimes.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class QGraphicsScene;

// The picture of a long run's reply times, drawn with Qt Charts into an SVG or PNG image: above,
// the reply times over the whole run for each kind of command, with its time-outs and failed
// rounds marked where they happened; below, a histogram of the reply times of each kind.
//
// However long the run, the times over it are kept in kSpans spans of equal length, each with
// the fastest and the slowest reply of each kind in it: a span that grows too short for the run
// is merged with its neighbour. A run of ten rounds shows each reply; one of a hundred thousand
// the range of the replies in each span. A span with a time-out or a failed round in it is
// marked at the first of them, so that none is left out of the picture, however many there are.
// Drawing needs a QApplication (Qt Charts draws with widgets' styles), which may run on the
// offscreen platform.
class ReplyPlot
{
public:
    enum class Format { Svg, Png };
    static constexpr int kSpans = 500;

    // By the path's suffix, ".svg" or ".png" in any case; none for another.
    static std::optional<Format> formatOf(const QString &path);

    void add(const ExchangeRecord &record);
    // A round failed; it is marked at the time it ended, counted from the start of the run.
    void addFailedRound(Reply::Clock::duration sinceStart);

    // The whole image, or nothing when it could not be made.
    std::optional<QByteArray> render(Format format) const;

    // Where the marks are drawn, in seconds since the start, and how long a span is: each
    // time-out and failed round lies in the span of a mark.
    std::vector<double> timeOutMarks() const;
    std::vector<double> failureMarks() const;
    Reply::Clock::duration spanLength() const { return spanLength_; }

private:
    struct Range
    {
        std::optional<double> fastest;
        std::optional<double> slowest;

        void add(double ms);
        void add(const Range &other);
    };

    struct Span
    {
        std::array<Range, ReplyTimes::kKinds.size()> kinds;
        std::optional<Reply::Clock::duration> firstTimeOut;
        std::optional<Reply::Clock::duration> firstFailure;

        void add(const Span &other);
    };

    // Each kind's colour in the timeline, which its histogram takes too.
    using Colours = std::array<QColor, ReplyTimes::kKinds.size()>;

    // The reply times over the run with their marks, as the scene's top chart.
    Colours drawTimeline(QGraphicsScene &scene) const;
    // The span a time falls in, merging spans until the run fits.
    Span &spanAt(Reply::Clock::duration sinceStart);
    std::vector<double> marks(std::optional<Reply::Clock::duration> Span::*mark) const;

    std::vector<Span> spans_ = std::vector<Span>(kSpans);
    Reply::Clock::duration spanLength_ = kFirstSpanLength;
    Reply::Clock::duration latest_{};
    std::array<ReplyHistogram, ReplyTimes::kKinds.size()> histograms_;

    static constexpr Reply::Clock::duration kFirstSpanLength = std::chrono::milliseconds(10);
};
