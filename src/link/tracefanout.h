#pragma once

#include "linktrace.h"

#include <vector>

// Hands every event of the link to each of its traces, in the order they were added: the link
// tells one trace, and the window's line view and --trace must each see the whole line.
class TraceFanOut : public LinkTrace
{
public:
    // The trace must outlive its place here; nullptr, or one already here, adds nothing.
    void add(LinkTrace *trace);
    void remove(LinkTrace *trace);

    void operationStarted(const QString &operation) override;
    void opened(CommPort port, const QString &device, const QString &error) override;
    void sent(const QByteArray &bytes) override;
    void receiving(const QByteArray &bytes) override;
    void replied(const QByteArray &bytes, End end) override;
    void setAside(const QByteArray &bytes) override;
    void stillSending() override;
    void thrownAway(const QByteArray &bytes) override;
    void closed() override;

private:
    std::vector<LinkTrace *> traces_;
};
