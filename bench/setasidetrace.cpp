/*
 * Keeps only the latest set-aside and the latest close, each stamped as its call arrives; the
 * other link events are ignored, and reset() empties the record.
 */
#include "setasidetrace.h"

void SetAsideTrace::reset()
{
    setAsideAt_.reset();
    setAsideBytes_ = 0;
    closedAt_.reset();
}

void SetAsideTrace::operationStarted(const QString &) {}

void SetAsideTrace::opened(CommPort, const QString &, const QString &) {}

void SetAsideTrace::sent(const QByteArray &) {}

void SetAsideTrace::replied(const QByteArray &, End) {}

void SetAsideTrace::setAside(const QByteArray &bytes)
{
    // Stamped even when bytes is empty, so a wait that set nothing aside still differs from no
    // wait.
    setAsideAt_ = Moment::now();
    setAsideBytes_ = static_cast<std::size_t>(bytes.size());
}

void SetAsideTrace::stillSending() {}

void SetAsideTrace::thrownAway(const QByteArray &) {}

void SetAsideTrace::closed()
{
    closedAt_ = Moment::now();
}
