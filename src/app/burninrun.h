#pragma once

#include "burninrequest.h"
#include "burnintally.h"
#include "checkobserver.h"
#include "checkrequest.h"
#include "exchangelog.h"
#include "outputfile.h"
#include "progressmeter.h"
#include "readercheck.h"
#include "readerlink.h"
#include "replyplot.h"
#include "tracefanout.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class LinkTrace;
class SignalStop;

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

    // Runs the rounds, once for the object; reportFile empty for no report. The round lines and the
    // summary go to out, or to err when the log goes to the standard output. Returns the exit
    // status.
    int run(const CheckRequest &check, const BurnInRequest &burnIn, const QString &reportFile,
            QIODevice &out, QIODevice &err);

    // How the round lines are drawn; by default in place when they go to a terminal.
    void setRoundLines(ProgressMeter::Style style) { style_ = style; }

private:
    using Clock = Reply::Clock;

    // A file of the run's end, the picture or the report: made before the first round, so that
    // no run is made for a file that cannot be written, and given its name at the end.
    struct EndFile
    {
        QString path;
        std::unique_ptr<OutputFile> file;
        bool written = false;
    };

    // Makes the picture's and the report's files and opens the log; false, told, when one of
    // them cannot be written.
    bool openFiles(const BurnInRequest &burnIn, const QString &reportFile);
    // Each exchange as it ends, for the tally, the log and the picture.
    void noteExchange(const ExchangeRecord &record);
    // The rounds, on the port opened, until they are done, the time is up, a stop comes or one
    // leaves the run nothing more to do.
    void runRounds(const CheckRequest &check, const BurnInRequest &burnIn, const SignalStop &stop);
    // After the rounds: the summary, what ended the run early, the log closed. The exit status
    // so far.
    int endRounds(const CheckRequest &check, bool opened);
    // The picture and the report of the rounds counted; a file that cannot be written makes the
    // status a failure.
    void writeEndFiles(const CheckResult &opening, const QDateTime &startedAt, int &status);
    void commit(EndFile &end, const std::optional<QByteArray> &content, const QString &what,
                int &status);
    // A run that a stop ended says so, with the round and the files' fates; its status.
    int stopped(const SignalStop &stop);

    // The round lines: passed rounds redrawn in place on a terminal, at most as often as a
    // progress meter is; a failed round's line is kept.
    void roundLine(const QString &line, bool keep);
    void endRoundLines();

    void checked(const CheckResult &result) override;
    void restoringBeforeStop(CommandSet::Device device) override;
    void print(const QString &text);
    void tell(const QString &text);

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

    // What the run has come to.
    Clock::time_point started_;
    BurnInTally tally_;
    ReplyPlot plot_;
    std::optional<ExchangeLog> log_;
    QString logPath_;
    bool logFailed_ = false;
    EndFile report_;
    EndFile plotFile_;
    int round_ = 0;
    bool lineLost_ = false;
    ReaderCheck::Checked reader_;
    // The time of each check over the rounds counted, by its suite and name.
    QHash<QString, Clock::duration> took_;
    QList<ReaderCheck::Unrestored> unrestored_;
};
