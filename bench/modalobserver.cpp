#include "modalpanel.h"

#include <QEventLoop>
#include <QTimer>

ModalPanel::ModalPanel(std::chrono::milliseconds answerAfter) : answerAfter_(answerAfter) {}

void ModalPanel::message(const QString &text, const QString &detail)
{
    BenchPanel::message(text, detail);
    QEventLoop box;
    QTimer::singleShot(answerAfter_, &box, &QEventLoop::quit);
    Wait wait;
    wait.shown = Moment::now();
    box.exec();
    wait.answered = Moment::now();
    wait_ = wait;
}
