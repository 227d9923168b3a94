#include "windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// Where a span of this length starts, as near to wanted as keeps it within [first, first + room):
// a window larger than the screen keeps its top left on screen, where its title bar is.
int fit(int wanted, int length, int first, int room)
{
    return std::max(first, std::min(wanted, first + room - length));
}

constexpr int kRoundingRoom = 1;

} // namespace

WindowPlacement::WindowPlacement(QWidget &window, QPoint design)
    : QObject(&window), window_(window), design_(design)
{
    place();
    window_.installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // A window manager frames the window after it is shown, and moves it by as much; from then
    // on the window is where the operator puts it.
    if (watched == &window_ && event->type() == QEvent::Move) {
        const bool framed = window_.frameGeometry() != window_.geometry();
        place();
        if (framed)
            window_.removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::place()
{
    const QScreen *screen = QGuiApplication::screenAt(design_);
    if (!screen)
        screen = window_.screen();
    QRect available = screen->availableGeometry();
    const QSize frame = window_.frameGeometry().size();
    // Under a scale factor the frame's margins come rounded to whole pixels of the window, and a
    // thin border can round away: leave a pixel more on each side for it.
    if (frame != window_.size() && window_.devicePixelRatioF() > 1)
        available -= QMargins(kRoundingRoom, kRoundingRoom, kRoundingRoom, kRoundingRoom);
    const QPoint position(fit(design_.x(), frame.width(), available.left(), available.width()),
                          fit(design_.y(), frame.height(), available.top(), available.height()));
    if (window_.pos() != position)
        window_.move(position);
}
