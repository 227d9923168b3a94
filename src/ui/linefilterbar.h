#pragma once

#include "linefilter.h"

#include <QWidget>

class LineModel;
class QComboBox;
class QLabel;
class QTableView;

// The line window's choice of the rows it shows, and how many it hides. The view shows the
// model itself while every row is shown, and the filter over it otherwise.
class LineFilterBar : public QWidget
{
    Q_OBJECT

public:
    LineFilterBar(LineModel &model, QTableView &view, QWidget *parent = nullptr);

    const LineFilter &filter() const { return *filter_; }

signals:
    // Other rows were chosen; the view may have another model, and with it another selection
    // model.
    void rowsChosen();

private:
    void choose();
    void showHidden();

    LineModel &model_;
    QTableView &view_;
    LineFilter *filter_;
    QComboBox *choice_;
    QLabel *hidden_;
};
