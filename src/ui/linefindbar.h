#pragma once

#include "linefind.h"

#include <QWidget>

class BytesFormBox;
class LineModel;
class QLabel;
class QLineEdit;
class QTableView;

// The line window's find: Ctrl+F opens it, F3 and Shift+F3 go to the next and the previous row
// that has what it looks for, past the end round to the start, among the rows the view shows.
// Every such row on screen is marked while the bar is open.
class LineFindBar : public QWidget
{
    Q_OBJECT

public:
    // Its keys work anywhere in the window, which is also its parent.
    LineFindBar(LineModel &model, QTableView &view, QWidget &window);

    enum class Direction { Next, Previous };

    // Shows the bar with its text selected, ready to type over.
    void open();
    // Makes the hit after (or before) the current row current; false when there is none.
    bool find(Direction direction);
    // Forgets which hit was found, when the rows it counted are no longer those shown.
    void forgetHit();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void typed();
    void close();

    LineModel &model_;
    QTableView &view_;
    LineFind find_;
    QLineEdit *text_;
    BytesFormBox *form_;
    QLabel *result_;
};
