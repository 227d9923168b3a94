/*
 * Builds the scripted answers as closures that take a received command and return a reply, or
 * nothing to leave the answer to the emulator. Those that count keep the counter behind a shared
 * pointer, so copies of one responder share a single count.
 */
#include "responders.h"

#include <memory>
#include <utility>

ReaderSim::Responder inTurn(QList<ReaderSim::Reply> replies,
                            std::function<std::optional<ReaderSim::Reply>(int)> afterwards)
{
    // Called on the emulator's thread only, so a plain counter does.
    auto next = std::make_shared<int>(0);
    return [replies, afterwards, next](const std::string &) -> std::optional<ReaderSim::Reply> {
        // Goes on counting past the end of the list: with two replies, the third command calls
        // afterwards(2).
        const int index = (*next)++;
        if (index < replies.size())
            return replies.at(index);
        return afterwards ? afterwards(index) : std::nullopt;
    };
}

ReaderSim::Responder atCommand(int n, ReaderSim::Reply reply)
{
    auto next = std::make_shared<int>(0);
    return [n, reply, next](const std::string &) -> std::optional<ReaderSim::Reply> {
        // The count goes up whether or not the command is the one, so the reply is given once
        // only.
        if ((*next)++ == n)
            return reply;
        return std::nullopt;
    };
}

ReaderSim::Responder always(ReaderSim::Reply reply)
{
    return [reply](const std::string &) -> std::optional<ReaderSim::Reply> {
        return reply;
    };
}

ReaderSim::Responder onCommand(std::string command, ReaderSim::Reply reply)
{
    return [command, reply](const std::string &received) -> std::optional<ReaderSim::Reply> {
        if (received == command)
            return reply;
        return std::nullopt;
    };
}

ReaderSim::Reply dripping(std::string first, const std::string &piece, int count,
                          std::chrono::milliseconds gap)
{
    ReaderSim::Reply reply = ReaderSim::Reply::bytes(std::move(first));
    // With count 0 the reply is first alone.
    for (int i = 0; i < count; ++i)
        reply.then(piece, gap);
    return reply;
}
