#pragma once

#include <QObject>

// Watches the main window and prints on standard output, once each, when its show event and its
// first paint event arrive: "shown <ns>" and "painted <ns>", in nanoseconds of the system's
// monotonic clock, which the bench that started this process reads too.
class ShowWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool shown_ = false;
    bool painted_ = false;
};
