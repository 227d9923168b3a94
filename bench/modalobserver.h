#pragma once

#include "benchobserver.h"
#include "moment.h"

#include <chrono>
#include <optional>

// The bench observer with messages that wait as the window's modal message box does: in an
// event loop of their own, until the operator presses OK (here: after a set time). The moments
// the wait began and ended are kept, so the bench can tell what the program cost meanwhile.
class ModalObserver : public BenchObserver
{
public:
    explicit ModalObserver(std::chrono::milliseconds answerAfter);

    void message(MessageKind kind, const QString &text, const QString &detail) override;

    struct Wait
    {
        Moment shown;
        Moment answered;
    };
    // The last message's wait, if a message came since the last call of clearWait().
    std::optional<Wait> lastWait() const { return wait_; }
    void clearWait() { wait_.reset(); }

private:
    std::chrono::milliseconds answerAfter_;
    std::optional<Wait> wait_;
};
