/*
 * Gathers the replies of a run and paints them as one SVG or PNG image. Records and failed rounds
 * both pass through spanAt, which picks the time span to update and widens the spans when the run
 * outgrows them; replies and time-outs also go to their kind's histogram. Rendering reads that
 * gathered state without changing it. The timeline is drawn first, because the histograms below
 * take the colours it hands back, and the finished scene is then painted into bytes.
 */
#include "replyplot.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

using Kind = ReplyTimes::Kind;
using Seconds = std::chrono::duration<double>;

// The image: the times over the run across the top, the histograms in a row below it.
constexpr int kWidth = 1600;
constexpr int kTimelineHeight = 620;
constexpr int kHistogramHeight = 380;
constexpr qreal kMarkerSize = 5.0;
constexpr qreal kMarkSize = 11.0;
constexpr int kBars = 30;
// The times' axis goes this far past the fastest and the slowest, on its log scale.
constexpr double kMargin = 1.5;
constexpr double kLogBase = 10.0;
// Without any time, the axis still shows a usual range of replies.
constexpr double kEmptyLowest = 0.1;
constexpr double kEmptyHighest = 1000.0;
constexpr int kSecondsShownUpTo = 600;
constexpr int kMinutesShownUpTo = 10 * 3600;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kSecondsPerHour = 3600.0;
// Eleven ticks, both ends included, cut the time axis into ten equal parts.
constexpr int kTicks = 11;
const QString kTimeOut = QStringLiteral("time-out");
const QString kFailedRound = QStringLiteral("failed round");
const QColor kTimeOutColor(Qt::red);
const QColor kFailureColor(Qt::black);

struct TimeUnit
{
    double seconds;
    QString name;
};

// Both limits are inclusive: a run of exactly 600 s is still shown in seconds, one of 720 s as 12
// min, and only one longer than ten hours in hours.
TimeUnit unitFor(Reply::Clock::duration length)
{
    const double seconds = Seconds(length).count();
    if (seconds <= kSecondsShownUpTo)
        return {1.0, QStringLiteral("s")};
    if (seconds <= kMinutesShownUpTo)
        return {kSecondsPerMinute, QStringLiteral("min")};
    return {kSecondsPerHour, QStringLiteral("h")};
}

QScatterSeries *markSeries(const QString &name, QScatterSeries::MarkerShape shape,
                           const QColor &color)
{
    auto *series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(kMarkSize);
    series->setColor(color);
    series->setBorderColor(color);
    return series;
}

// The order matters: a series can be attached only to axes of the chart it is in, so callers add
// both axes to the chart before they call this.
void attach(QChart *chart, QAbstractSeries *series, QAbstractAxis *x, QAbstractAxis *y)
{
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// One kind's histogram, in the colour of its times above, in place in the scene.
void drawHistogram(QGraphicsScene &scene, Kind kind, const ReplyHistogram &histogram,
                   const QColor &colour, const QRectF &place)
{
    const ReplyHistogram::Summary summary = histogram.summary();
    // Read without a test, so the histogram must hold a reply time; render passes only those whose
    // count is above zero.
    const double from = *summary.minimum;
    // The second term keeps the bars from having no width when all the replies took the same time.
    // With every reply at 60 ms the spread is 0, so 60 / 30 = 2 ms is taken instead and each bar
    // is 2 / 30 ms wide.
    const double width = std::max(*summary.maximum - from, std::abs(from) / kBars) / kBars;
    std::vector<qint64> bars(kBars, 0);
    for (const ReplyHistogram::Bucket &bucket : histogram.buckets()) {
        // The slowest reply falls just past the last bar and is clamped into it. From 10 to 40 ms
        // a bar is 1 ms wide: a bucket with its middle at 25.5 goes to bar 15, one at 40 comes out
        // as 30 and is put in bar 29.
        const auto bar = std::clamp(static_cast<int>((bucket.middle - from) / width), 0, kBars - 1);
        bars.at(static_cast<std::size_t>(bar)) += bucket.count;
    }
    auto *chart = new QChart;
    scene.addItem(chart);
    chart->setTitle(ReplyTimes::name(kind));
    chart->legend()->hide();
    // An area series draws its outline but does not own it: the chart does.
    auto *outline = new QLineSeries(chart);
    qint64 most = 0;
    for (int bar = 0; bar < kBars; ++bar) {
        const qint64 count = bars.at(static_cast<std::size_t>(bar));
        most = std::max(most, count);
        const double left = from + width * bar;
        // Four points a bar, up its left side, across and down its right, so that the line through
        // them draws steps instead of slopes between the counts.
        outline->append(left, 0);
        outline->append(left, static_cast<double>(count));
        outline->append(left + width, static_cast<double>(count));
        outline->append(left + width, 0);
    }
    auto *area = new QAreaSeries(outline);
    area->setName(ReplyTimes::name(kind));
    area->setColor(colour);
    area->setBorderColor(colour);
    auto *msAxis = new QValueAxis;
    msAxis->setTitleText(QStringLiteral("reply time (ms)"));
    msAxis->setRange(from, from + width * kBars);
    auto *countAxis = new QValueAxis;
    countAxis->setTitleText(QStringLiteral("replies"));
    countAxis->setRange(0, static_cast<double>(std::max<qint64>(most, 1)));
    // Widens the range to round numbers, so it has to follow setRange.
    countAxis->applyNiceNumbers();
    countAxis->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(msAxis, Qt::AlignBottom);
    chart->addAxis(countAxis, Qt::AlignLeft);
    attach(chart, area, msAxis, countAxis);
    chart->setGeometry(place);
}

// The scene as an image of the format; nothing when it could not be made.
std::optional<QByteArray> painted(QGraphicsScene &scene, ReplyPlot::Format format)
{
    const QRectF whole = scene.sceneRect();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    const QSize size = whole.size().toSize();
    if (format == ReplyPlot::Format::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        // The view box equals the scene's rectangle, so one unit of the scene is one unit of the
        // SVG.
        svg.setViewBox(whole);
        svg.setTitle(QStringLiteral("Reply times"));
        QPainter painter;
        if (!painter.begin(&svg))
            return std::nullopt;
        scene.render(&painter, whole, whole);
        // The generator writes the document to the buffer when painting ends, so the bytes are
        // complete only after this.
        if (!painter.end())
            return std::nullopt;
        return bytes;
    }
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it needs a background before the scene is painted over
    // it.
    image.fill(Qt::white);
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, whole, whole);
    if (!painter.end() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace

// The first time sets both ends, so fastest and slowest are either both set or both empty. The
// timeline relies on this when it tests only the fastest.
void ReplyPlot::Range::add(double ms)
{
    fastest = fastest ? std::min(*fastest, ms) : ms;
    slowest = slowest ? std::max(*slowest, ms) : ms;
}

void ReplyPlot::Range::add(const Range &other)
{
    if (other.fastest)
        add(*other.fastest);
    if (other.slowest)
        add(*other.slowest);
}

// The other span must be the later one: a mark already here is kept without comparing the times.
void ReplyPlot::Span::add(const Span &other)
{
    for (std::size_t kind = 0; kind < kinds.size(); ++kind)
        kinds.at(kind).add(other.kinds.at(kind));
    // The earlier mark of the two.
    if (!firstTimeOut)
        firstTimeOut = other.firstTimeOut;
    if (!firstFailure)
        firstFailure = other.firstFailure;
}

std::optional<ReplyPlot::Format> ReplyPlot::formatOf(const QString &path)
{
    // Only what follows the last dot counts: "run.1.PNG" gives Png, and a name without a dot gives
    // none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("svg"))
        return Format::Svg;
    if (suffix == QStringLiteral("png"))
        return Format::Png;
    return std::nullopt;
}

// The reference is for use at once: a later call may merge the spans, after which the same element
// stands for another stretch of time.
ReplyPlot::Span &ReplyPlot::spanAt(Reply::Clock::duration sinceStart)
{
    // A time before the start counts as the start, as a negative index would lie outside the
    // spans.
    const Reply::Clock::duration at = std::max(sinceStart, Reply::Clock::duration::zero());
    // Dividing two durations gives a whole number, the span's index. Spans of 10 ms reach 5 s; a
    // time of 12 s would be index 1200, then 600 at 20 ms, and fits as 300 at 40 ms after two
    // merges.
    while (at / spanLength_ >= kSpans) {
        // Each pair of spans becomes one twice as long, and the later half is free.
        for (std::size_t index = 0; index < spans_.size() / 2; ++index) {
            // Merging in place works because each turn writes an index no later turn reads: pair 2
            // and 3 goes to 1, pair 4 and 5 to 2.
            Span merged = spans_.at(2 * index);
            merged.add(spans_.at(2 * index + 1));
            spans_.at(index) = merged;
        }
        // Without this the later half would keep its old contents, already merged into the first
        // half, and show them again at wrong times.
        std::fill(spans_.begin() + kSpans / 2, spans_.end(), Span());
        spanLength_ *= 2;
    }
    latest_ = std::max(latest_, at);
    return spans_.at(static_cast<std::size_t>(at / spanLength_));
}

void ReplyPlot::add(const ExchangeRecord &record)
{
    // The kind's value serves as the index into both arrays; at() throws if it is out of range.
    const auto kind = static_cast<std::size_t>(record.kind);
    // Called for every record, even one with neither a reply nor a time-out, so the time axis
    // still reaches it.
    Span &span = spanAt(record.sinceStart);
    if (record.replyTime) {
        const double ms = std::chrono::duration<double, std::milli>(*record.replyTime).count();
        span.kinds.at(kind).add(ms);
        histograms_.at(kind).addMilliseconds(ms);
    } else if (record.ending == ExchangeRecord::Ending::TimeOut) {
        // Only the first time-out of a span gets a mark, while the histogram is told of each one.
        if (!span.firstTimeOut)
            span.firstTimeOut = record.sinceStart;
        histograms_.at(kind).addTimeOut();
    }
}

void ReplyPlot::addFailedRound(Reply::Clock::duration sinceStart)
{
    Span &span = spanAt(sinceStart);
    if (!span.firstFailure)
        span.firstFailure = sinceStart;
}

// The pointer to member chooses which of the two marks to collect. Each span gives one at most, so
// there are never more than kSpans, and they come in the order of the spans.
std::vector<double> ReplyPlot::marks(std::optional<Reply::Clock::duration> Span::*mark) const
{
    std::vector<double> seconds;
    for (const Span &span : spans_) {
        if (span.*mark)
            seconds.push_back(Seconds(*(span.*mark)).count());
    }
    return seconds;
}

std::vector<double> ReplyPlot::timeOutMarks() const
{
    return marks(&Span::firstTimeOut);
}

std::vector<double> ReplyPlot::failureMarks() const
{
    return marks(&Span::firstFailure);
}

std::optional<QByteArray> ReplyPlot::render(Format format) const
{
    // The scene owns the charts, and each chart its series and axes.
    QGraphicsScene scene;
    const Colours colours = drawTimeline(scene);

    std::vector<Kind> shown;
    for (const Kind kind : ReplyTimes::kKinds) {
        if (histograms_.at(static_cast<std::size_t>(kind)).count() > 0)
            shown.push_back(kind);
    }
    // The kinds shown share the full width equally: four get 400 each. Without any, nothing is
    // drawn below, and the test avoids dividing by zero.
    const qreal histogramWidth =
        shown.empty() ? kWidth : static_cast<qreal>(kWidth) / static_cast<qreal>(shown.size());
    for (std::size_t place = 0; place < shown.size(); ++place) {
        const auto index = static_cast<std::size_t>(shown.at(place));
        drawHistogram(scene, shown.at(place), histograms_.at(index), colours.at(index),
                      QRectF(histogramWidth * static_cast<qreal>(place), kTimelineHeight,
                             histogramWidth, kHistogramHeight));
    }
    // Set outright, because painted takes the image's size from it: 1600 by 1000, whatever the
    // charts' own bounds are.
    scene.setSceneRect(QRectF(0, 0, kWidth, kTimelineHeight + kHistogramHeight));
    return painted(scene, format);
}

ReplyPlot::Colours ReplyPlot::drawTimeline(QGraphicsScene &scene) const
{
    const TimeUnit unit = unitFor(latest_);
    const auto inUnit = [&unit](Reply::Clock::duration time) {
        return Seconds(time).count() / unit.seconds;
    };

    std::optional<double> fastest;
    std::optional<double> slowest;
    for (const ReplyHistogram &histogram : histograms_) {
        const ReplyHistogram::Summary summary = histogram.summary();
        if (summary.minimum)
            fastest = fastest ? std::min(*fastest, *summary.minimum) : *summary.minimum;
        if (summary.maximum)
            slowest = slowest ? std::max(*slowest, *summary.maximum) : *summary.maximum;
    }
    // Dividing and multiplying by the same factor leaves equal room at both ends of a log scale:
    // replies from 30 to 400 ms give an axis from 20 to 600.
    const double lowest = fastest ? *fastest / kMargin : kEmptyLowest;
    const double highest = slowest ? *slowest * kMargin : kEmptyHighest;

    auto *timeline = new QChart;
    scene.addItem(timeline);
    timeline->setTitle(QStringLiteral("Reply times over the run"));
    auto *timeAxis = new QValueAxis;
    timeAxis->setTitleText(QStringLiteral("time since start (%1)").arg(unit.name));
    // At least one span wide, so the axis has a length before anything is recorded, and the middle
    // of the first span stays on it in a very short run.
    timeAxis->setRange(0, std::max(inUnit(latest_), inUnit(spanLength_)));
    timeAxis->setTickCount(kTicks);
    auto *replyAxis = new QLogValueAxis;
    replyAxis->setTitleText(QStringLiteral("reply time (ms, log scale)"));
    replyAxis->setBase(kLogBase);
    replyAxis->setRange(lowest, highest);
    replyAxis->setLabelFormat(QStringLiteral("%g"));
    timeline->addAxis(timeAxis, Qt::AlignBottom);
    timeline->addAxis(replyAxis, Qt::AlignLeft);

    Colours colours;
    for (const Kind kind : ReplyTimes::kKinds) {
        const auto index = static_cast<std::size_t>(kind);
        // A kind skipped here keeps a default colour, which is never used: render leaves out the
        // same kinds by the same test.
        if (histograms_.at(index).count() == 0)
            continue;
        auto *series = new QScatterSeries;
        series->setName(ReplyTimes::name(kind));
        series->setMarkerSize(kMarkerSize);
        series->setBorderColor(Qt::transparent);
        for (std::size_t at = 0; at < spans_.size(); ++at) {
            const Range &range = spans_.at(at).kinds.at(index);
            if (!range.fastest)
                continue;
            // Replies are drawn at the middle of their span, not at their own time: index 300 of
            // 40 ms spans is at 12.02 s.
            const double middle = inUnit(spanLength_ * static_cast<int>(at) + spanLength_ / 2);
            series->append(middle, *range.fastest);
            // A single reply, or several of equal length, gives one point instead of two on top of
            // each other.
            if (*range.slowest != *range.fastest)
                series->append(middle, *range.slowest);
        }
        attach(timeline, series, timeAxis, replyAxis);
        // Read only after the series is in the chart, since the chart's theme gives it its colour
        // then.
        colours.at(index) = series->color();
    }
    // Time-outs along the top, off the scale of the replies; failed rounds along the bottom.
    const std::vector<double> timeOuts = timeOutMarks();
    if (!timeOuts.empty()) {
        QScatterSeries *series =
            markSeries(kTimeOut, QScatterSeries::MarkerShapeRectangle, kTimeOutColor);
        // The marks come in seconds and need the axis's unit: 720 s is at 12 on an axis in
        // minutes. Unlike the replies, they stand at their exact time.
        for (const double seconds : timeOuts)
            series->append(seconds / unit.seconds, highest);
        attach(timeline, series, timeAxis, replyAxis);
    }
    const std::vector<double> failures = failureMarks();
    if (!failures.empty()) {
        QScatterSeries *series =
            markSeries(kFailedRound, QScatterSeries::MarkerShapeTriangle, kFailureColor);
        for (const double seconds : failures)
            series->append(seconds / unit.seconds, lowest);
        attach(timeline, series, timeAxis, replyAxis);
    }
    timeline->setGeometry(0, 0, kWidth, kTimelineHeight);
    return colours;
}
