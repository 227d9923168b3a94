#pragma once

#include <QWidget>

class QLabel;

// The wait box shown beside the main window while a memory operation talks to the card.
// It asks for no close, minimise or maximise button, and a window manager that draws a close
// button anyway gets no answer from it: the operation that shows it closes it.
class WaitBox : public QWidget
{
    Q_OBJECT

public:
    explicit WaitBox(QWidget *parent = nullptr);

    // Shows what the operation is doing, with its caption.
    void setMessage(const QString &text, const QString &caption);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *label_;
};
