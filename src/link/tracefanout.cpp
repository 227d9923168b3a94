#include "tracefanout.h"

#include <algorithm>

// Passes each link event on to the registered traces, synchronously and in the order of the list,
// which holds plain pointers it does not own.
void TraceFanOut::add(LinkTrace *trace)
{
    if (trace && std::find(traces_.begin(), traces_.end(), trace) == traces_.end())
        traces_.push_back(trace);
}

void TraceFanOut::remove(LinkTrace *trace)
{
    // A trace that is not in the list leaves it unchanged.
    traces_.erase(std::remove(traces_.begin(), traces_.end(), trace), traces_.end());
}

void TraceFanOut::operationStarted(const QString &operation)
{
    // A trace must not call add() or remove() on this object from inside an event: changing the
    // vector would invalidate the loop's iterators.
    for (LinkTrace *trace : traces_)
        trace->operationStarted(operation);
}

void TraceFanOut::opened(CommPort port, const QString &device, const QString &error)
{
    for (LinkTrace *trace : traces_)
        trace->opened(port, device, error);
}

void TraceFanOut::sent(const QByteArray &bytes)
{
    for (LinkTrace *trace : traces_)
        trace->sent(bytes);
}

void TraceFanOut::receiving(const QByteArray &bytes)
{
    for (LinkTrace *trace : traces_)
        trace->receiving(bytes);
}

void TraceFanOut::replied(const QByteArray &bytes, End end)
{
    for (LinkTrace *trace : traces_)
        trace->replied(bytes, end);
}

void TraceFanOut::setAside(const QByteArray &bytes)
{
    for (LinkTrace *trace : traces_)
        trace->setAside(bytes);
}

void TraceFanOut::stillSending()
{
    for (LinkTrace *trace : traces_)
        trace->stillSending();
}

void TraceFanOut::thrownAway(const QByteArray &bytes)
{
    for (LinkTrace *trace : traces_)
        trace->thrownAway(bytes);
}

void TraceFanOut::closed()
{
    for (LinkTrace *trace : traces_)
        trace->closed();
}
