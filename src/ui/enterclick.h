#pragma once

#include <QObject>

class QAbstractButton;

// Makes Enter on a focused button press it, as Space does: on the desktop the program was
// designed for, Enter on a command button that has the focus is a click. Belongs to the button.
class EnterClick : public QObject
{
    Q_OBJECT

public:
    explicit EnterClick(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *button_;
};
