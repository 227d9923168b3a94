#pragma once

#include "burninrequest.h"
#include "burnintally.h"
#include "checkobserver.h"
#include "checkrequest.h"
#include "progressmeter.h"
#include "readercheck.h"
#include "readerlink.h"
#include "tracefanout.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <optional>

class LinkTrace;

// A reader check run round after round, without a window, on a port opened once for the whole
// run: --repeat rounds, or rounds until --for has passed. Each round is the whole check with its
// strict rules; a line for each says how it went (redrawn in place on a terminal, a line a round
// elsewhere), and the end the counts of every check over the rounds, the rounds each first failed
// in and why, and the reply times and failure rates of each kind of command. Every exchange can
// go to a CSV log as it happens and into a picture of the run, and the whole run to a report.
//
// A stop (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) ends the round under way as it ends a single check,
// its scratch area put back first; the rounds finished until then are what the summary, the
// report and the picture are made of, and the log holds every exchange made. A round that
// leaves a scratch area not put back ends the run, since the next would take the pattern for
// the original bytes; so does a line that is lost, which no round after it could reach.
class BurnInRun : private CheckObserver
{
public:
    // The link the run set up, with its ports' devices, and the trace it was given (nullptr for
    // none): the run tells that trace, and its own record of each exchange, of everything.
    BurnInRun(ReaderLink &link, LinkTrace *trace);
    ~BurnInRun() override;
    BurnInRun(const BurnInRun &) = delete;
    BurnInRun &operator=(const BurnInRun &) = delete;

    // Runs the rounds; reportFile empty for no report. The round lines and the summary go to
    // out, or to err when the log goes to the standard output. Returns the exit status.
    int run(const CheckRequest &check, const BurnInRequest &burnIn, const QString &reportFile,
            QIODevice &out, QIODevice &err);

    // How the round lines are drawn; by default in place when they go to a terminal.
    void setRoundLines(ProgressMeter::Style style) { style_ = style; }

private:
    // The round lines: passed rounds redrawn in place on a terminal, at most as often as a
    // progress meter is; a failed round's line is kept.
    void roundLine(const QString &line, bool keep);
    void endRoundLines();

    void checked(const CheckResult &result) override;
    void restoringBeforeStop(CommandSet::Device device) override;
    void print(const QString &text);
    void tell(const QString &text);
    void tellUnrestored(const CheckRequest &request, const ReaderCheck::Unrestored &unrestored);

    ReaderLink &link_;
    LinkTrace *trace_;
    ReaderCheck check_;
    TraceFanOut traces_;
    std::optional<ProgressMeter::Style> style_;
    QIODevice *human_ = nullptr;
    QIODevice *err_ = nullptr;
    bool humanFailed_ = false;
    // While the port is being opened, the opening's line is printed as a single check prints it.
    bool opening_ = false;
    bool lineOpen_ = false;
    std::optional<ProgressMeter::Clock::time_point> lastDrawn_;
    QString undrawn_;
};
