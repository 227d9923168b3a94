/*
 * Builds a reply in place: the chaining calls append to the same object and return a reference to
 * it.
 */
#include "simreply.h"

SimReply SimReply::bytes(std::string bytes, Milliseconds delay)
{
    SimReply reply;
    reply.steps.push_back({delay, std::move(bytes)});
    return reply;
}

SimReply SimReply::silence()
{
    return SimReply();
}

SimReply &SimReply::then(std::string bytes, Milliseconds delay)
{
    steps.push_back({delay, std::move(bytes)});
    return *this;
}

SimReply &SimReply::thenHangUp(Milliseconds delay)
{
    // An empty step carries the delay, as closeLine has none.
    steps.push_back({delay, std::string()});
    closeLine = true;
    return *this;
}
