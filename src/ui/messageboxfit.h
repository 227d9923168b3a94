#pragma once

#include <QObject>

class QFontMetrics;
class QLabel;
class QMessageBox;

// Belongs to a message box, and gives its texts the room they need as the box shows: each text as
// wide as its longest line, up to a line that is still easy to read, so that it wraps only where
// it must and the box's height follows from the lines it then takes; and the box as wide as its
// title needs in a window manager's title bar, beside the bar's buttons, so that the title is
// not shortened. A message box on its own lays itself out for its longest word and its own
// (empty) title.
class MessageBoxFit : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxFit(QMessageBox &box);

    // The widest a line of a message may be in this font before it wraps.
    static int widestLine(const QFontMetrics &metrics);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    // What the window manager shows as the box's title.
    QString shownTitle() const;

    QMessageBox &box_;
};
