#pragma once

#include "exchangerecord.h"
#include "linktrace.h"

#include <functional>
#include <optional>

// Turns what the link tells its trace into one record per reply waited for: which command it
// answered (from the command's own bytes), when, how long it took and how it ended. Set among
// the link's traces for a long run, it sees every exchange the check makes without the check
// knowing of it. The times are taken by this trace's own clock as the link tells it of the
// command and of the bytes it takes: the command is told just after it was handed to the line,
// so they are the reply times of the check less the few microseconds of the hand-over.
class ExchangeTrace : public LinkTrace
{
public:
    using Clock = Reply::Clock;
    using Sink = std::function<void(const ExchangeRecord &)>;

    // Every record goes to sink as its reply ends; the times since the start count from
    // started.
    ExchangeTrace(Clock::time_point started, Sink sink);

    // The record of a reply, from the command it answers, what came and when; none for a
    // command that is not one of the reader's (an operator's own). taken holds when each of
    // the reply's bytes was taken, in order, counted from the moment the command was sent. Pure,
    // for the trace and its tests.
    struct Command
    {
        ReplyTimes::Kind kind;
        std::optional<CommandSet::Device> device;
        std::optional<int> address;
    };
    static std::optional<Command> commandOf(const QByteArray &bytes);
    static ExchangeRecord recordOf(const Command &command, const QByteArray &bytes, End end,
                                   std::optional<Clock::duration> firstByte,
                                   std::optional<Clock::duration> lastByte);

    void operationStarted(const QString &) override {}
    void opened(CommPort, const QString &, const QString &) override {}
    void sent(const QByteArray &bytes) override;
    void receiving(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &) override {}
    void stillSending() override {}
    void thrownAway(const QByteArray &) override {}
    void closed() override;

private:
    Clock::time_point started_;
    Sink sink_;
    // The command whose replies are awaited, and when it went.
    std::optional<Command> awaited_;
    Clock::time_point sentAt_;
    std::optional<Clock::duration> firstByte_;
    std::optional<Clock::duration> lastByte_;
};
