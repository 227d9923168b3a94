/*
 * Shows how far a transfer has come, with its rate and the time left, either redrawn on one line
 * or as a line for each update. start() resets the clock, update() is called as bytes pass and
 * draws only when due, and finish() ends a line still open. The time comes from the function
 * passed in, not from a clock read directly.
 */
#include "progressmeter.h"

#include <cmath>
#include <unistd.h>

namespace {

constexpr int kPercent = 100;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kTwoDigits = 2;
constexpr int kDecimal = 10;
constexpr double kMillisecondsPerSecond = 1000.0;
// Back to the start of the line, and the rest of the line cleared of a longer line before.
const QByteArray kRedrawInPlace = QByteArrayLiteral("\r");
const QByteArray kClearToEnd = QByteArrayLiteral("\x1b[K");
constexpr char kNewline = '\n';

QString twoDigits(long long value)
{
    return QStringLiteral("%1").arg(value, kTwoDigits, kDecimal, QLatin1Char('0'));
}

} // namespace

// started_ calls the member now_, as the parameter has been moved from by then. now_ must
// therefore be declared before started_ in the class.
ProgressMeter::ProgressMeter(QIODevice &device, Style style, Now now)
    : device_(device), style_(style), now_(std::move(now)), started_(now_())
{}

bool ProgressMeter::wanted(bool asked)
{
    return asked || ::isatty(STDERR_FILENO) == 1;
}

ProgressMeter::Style ProgressMeter::styleForStderr()
{
    return ::isatty(STDERR_FILENO) == 1 ? Style::InPlace : Style::Lines;
}

// Forgetting the last drawing makes the next update() draw at once.
void ProgressMeter::start()
{
    started_ = now_();
    lastDrawn_.reset();
}

// The first and the final update are drawn whatever the interval, so the display does not stop
// short of the end.
bool ProgressMeter::due(int done, int total) const
{
    return !lastDrawn_ || done == total || now_() - *lastDrawn_ >= kRedrawInterval;
}

void ProgressMeter::update(int done, int total)
{
    if (!due(done, total))
        return;
    const Clock::time_point now = now_();
    lastDrawn_ = now;
    const QByteArray text =
        format(done, total, std::chrono::duration_cast<std::chrono::milliseconds>(now - started_))
            .toUtf8();
    // Progress that cannot be written is no reason to stop the transfer.
    if (style_ == Style::InPlace) {
        static_cast<void>(device_.write(kRedrawInPlace + text + kClearToEnd));
        // The cursor stays on the line, so finish() owes it a newline.
        lineOpen_ = true;
    } else {
        static_cast<void>(device_.write(text + kNewline));
    }
}

void ProgressMeter::finish()
{
    if (lineOpen_)
        static_cast<void>(device_.write(QByteArray(1, kNewline)));
    lineOpen_ = false;
}

// 512 of 2048 bytes after 4000 ms give 25%, 128 B/s and 1536 / 128 = 12 seconds: "0:12 left". A
// total of 0 counts as 100%. The product is made in 64 bits, since done times 100 overflows an int
// from about 21 million bytes.
QString ProgressMeter::format(int done, int total, std::chrono::milliseconds elapsed)
{
    const int percent = total > 0 ? static_cast<int>(qint64(done) * kPercent / total) : kPercent;
    QString text = QStringLiteral("%1/%2 bytes  %3%").arg(done).arg(total).arg(percent);
    // Without bytes or time there is no rate, and the divisions below would be by zero.
    if (done <= 0 || elapsed.count() <= 0)
        return text;
    const double rate = done * kMillisecondsPerSecond / static_cast<double>(elapsed.count());
    const std::chrono::seconds left(std::llround((total - done) / rate));
    text += QStringLiteral("  %1 B/s  %2 left").arg(std::llround(rate)).arg(duration(left));
    return text;
}

// Hours appear only when there are some: 65 seconds are "1:05", 3725 are "1:02:05".
QString ProgressMeter::duration(std::chrono::seconds time)
{
    const long long all = time.count();
    const long long seconds = all % kSecondsPerMinute;
    const long long minutes = all / kSecondsPerMinute % kMinutesPerHour;
    const long long hours = all / (kSecondsPerMinute * kMinutesPerHour);
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutes), twoDigits(seconds));
    return QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(seconds));
}
