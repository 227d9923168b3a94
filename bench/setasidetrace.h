#pragma once

#include "linktrace.h"
#include "moment.h"

#include <cstddef>
#include <optional>

// Told by the link what it set aside after a reply that may have gone on, and when it closed
// the port: how the bench sees the wait for quiet from the inside, without changing it.
class SetAsideTrace : public LinkTrace
{
public:
    void reset();

    // When the last wait for quiet ended, and how many bytes it set aside; nothing before one.
    std::optional<Moment> setAsideAt() const { return setAsideAt_; }
    std::size_t setAsideBytes() const { return setAsideBytes_; }
    // When the port was last closed.
    std::optional<Moment> closedAt() const { return closedAt_; }

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

private:
    std::optional<Moment> setAsideAt_;
    std::size_t setAsideBytes_ = 0;
    std::optional<Moment> closedAt_;
};
