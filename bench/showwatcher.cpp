/*
 * Prints a steady-clock time for the first Show and the first Paint event to reach the filter, and
 * hands every event on to the base class.
 */
#include "showwatcher.h"

#include <QEvent>
#include <chrono>
#include <cstdio>

namespace {

void report(const char *what)
{
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::printf("%s %lld\n", what, static_cast<long long>(now.count()));
    // Output to a pipe is buffered, so without this the line could reach its reader late.
    std::fflush(stdout);
}

} // namespace

bool ShowWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !shown_) {
        shown_ = true;
        report("shown");
    } else if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        report("painted");
    }
    return QObject::eventFilter(watched, event);
}
