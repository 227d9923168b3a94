/*
 * Splits the difference in wall time between two runs of the same exchanges into three parts, one
 * sample per part and run, and prints them as rows without a target. A positive figure means that
 * the program took longer than the client.
 */
#include "commandgaps.h"

#include "reporttable.h"

namespace {

constexpr int kMsDecimals = 3;

double ms(Moment::Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

void CommandGaps::add(const Moment &start, const Moment &end, const Arrivals &ours,
                      const Moment &clientStart, const Moment &clientEnd, const Arrivals &theirs)
{
    // Commands are compared by position, so unequal counts cannot be paired, and front and back
    // need at least one.
    if (ours.empty() || ours.size() != theirs.size())
        return;
    firstCommandExtraMs_.add(ms(ours.front() - start.wall) - ms(theirs.front() - clientStart.wall));
    lastCommandExtraMs_.add(ms(end.wall - ours.back()) - ms(clientEnd.wall - theirs.back()));
    if (ours.size() < 2)
        return;
    const double gaps = double(ours.size() - 1);
    // Five commands make four gaps: 100 ms against 96 ms from first to last gives 25 - 24 = 1 ms
    // extra per exchange.
    exchangeExtraMs_.add(ms(ours.back() - ours.front()) / gaps -
                         ms(theirs.back() - theirs.front()) / gaps);
}

void CommandGaps::report(ReportTable &table, const std::string &who) const
{
    const ReportTable::Target reference = ReportTable::reference();
    table.add("    " + who + " - client, start to the first command in (open)", "ms",
              firstCommandExtraMs_, reference, kMsDecimals);
    // One command has no exchange after it.
    if (!exchangeExtraMs_.empty())
        table.add("    " + who + " - client, per exchange (command to command)", "ms",
                  exchangeExtraMs_, reference, kMsDecimals);
    table.add("    " + who + " - client, last command to the end (close)", "ms",
              lastCommandExtraMs_, reference, kMsDecimals);
}
