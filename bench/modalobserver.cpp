/*
 * Passes each message to the base observer first, then holds the caller in a nested event loop
 * until a timer ends it.
 */
#include "modalobserver.h"

#include <QEventLoop>
#include <QTimer>

ModalObserver::ModalObserver(std::chrono::milliseconds answerAfter) : answerAfter_(answerAfter) {}

void ModalObserver::message(MessageKind kind, const QString &text, const QString &detail)
{
    BenchObserver::message(kind, text, detail);
    QEventLoop box;
    QTimer::singleShot(answerAfter_, &box, &QEventLoop::quit);
    Wait wait;
    wait.shown = Moment::now();
    box.exec();
    wait.answered = Moment::now();
    wait_ = wait;
}
