#pragma once

#include <QIODevice>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Progress of a long transfer on stderr: bytes done and in all, the percentage, the rate and
// the time left, redrawn in place on a terminal at most ten times a second. Where stderr is no
// terminal (and the progress was asked for all the same) each redraw is a line of its own.
class ProgressMeter
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // The least time between two redraws: ten a second.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    enum class Style { InPlace, Lines };

    // The device must outlive the meter. now is the clock, for tests to set.
    ProgressMeter(QIODevice &device, Style style, Now now = &Clock::now);

    // Whether progress is shown: on a terminal, or when asked for.
    static bool wanted(bool asked);
    // In place on a terminal, lines elsewhere.
    static Style styleForStderr();

    // The transfer starts now.
    void start();
    // done of total: drawn when the last redraw is long enough ago, and always at the end.
    void update(int done, int total);
    // Ends the line drawn in place, so that what follows starts on a line of its own.
    void finish();
    // Whether an update at this moment is drawn.
    bool due(int done, int total) const;

    // "1024/8192 bytes  12%  118 B/s  0:58 left"; with nothing done yet the rate and time left
    // are not known and not shown.
    static QString format(int done, int total, std::chrono::milliseconds elapsed);
    // m:ss, or h:mm:ss from an hour on.
    static QString duration(std::chrono::seconds time);

private:
    QIODevice &device_;
    const Style style_;
    const Now now_;
    Clock::time_point started_;
    std::optional<Clock::time_point> lastDrawn_;
    bool lineOpen_ = false;
};
