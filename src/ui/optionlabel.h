#pragma once

#include <QObject>

class QAbstractButton;
class QLabel;

// Makes a click on the label that names an option button select that option, as a click on
// the button itself would. The option buttons are only as wide as their selection mark, so the
// label is where the operator clicks.
class OptionLabel : public QObject
{
    Q_OBJECT

public:
    OptionLabel(QLabel *label, QAbstractButton *option);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label_;
    QAbstractButton *option_;
};
