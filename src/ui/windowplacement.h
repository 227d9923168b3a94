#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Puts a top-level window at its design position, or as near to it as keeps the whole window on
// the screen's available area: at a large scale factor the design position would put its bottom
// below the screen. The window manager's frame counts too once it is known, which is only after
// the window is on screen; until then the window is kept there itself.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    // Belongs to the window; design is the position of the window's top left, frame included.
    WindowPlacement(QWidget &window, QPoint design);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget &window_;
    QPoint design_;
};
