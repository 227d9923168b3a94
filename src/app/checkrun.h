#pragma once

#include "checkobserver.h"
#include "checkrequest.h"
#include "finalcommit.h"
#include "readercheck.h"
#include "readerlink.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <optional>

class SignalStop;

// A reader check run without a window: each check's line on stdout as it ends, then the table
// of the reply times and the summary; the report file, when one is asked for; and the exit
// status. Ctrl-C, SIGTERM, SIGHUP or SIGQUIT stops it, but a scratch area that holds the check's
// pattern gets its original bytes back first; one that comes once the report's last byte is
// written lets the report be kept, and the run says so. Bytes that could not be put back are
// printed on stderr, so that the user can put them back by hand.
class CheckRun : private CheckObserver
{
public:
    // The link the run set up, with its ports' devices and the trace.
    explicit CheckRun(ReaderLink &link);
    ~CheckRun() override;

    // Runs the check; reportFile empty for no report. Returns the exit status.
    int run(const CheckRequest &request, const QString &reportFile, QIODevice &out, QIODevice &err);

    // How to put the bytes back from the command line: the program with the port, the memory and
    // --write-hex.
    static QString restoreCommand(CommPort port, const QString &device,
                                  const ReaderCheck::Unrestored &unrestored);
    // The bytes as lines of hex with their decimal addresses, "  100: 41 42 ...".
    static QString addressedHex(int from, const QByteArray &bytes);
    // Says on err, loudly, that the area does not hold its original bytes, what they were and
    // how to put them back; device is the port's.
    static void tellUnrestored(QIODevice &err, CommPort port, const QString &device,
                               const ReaderCheck::Unrestored &unrestored);

private:
    void checked(const CheckResult &result) override;
    void restoringBeforeStop(CommandSet::Device device) override;
    // Writes the report to its file; a report that cannot be written makes status a failure.
    // The exit status when a stop ends the run there, else nothing.
    std::optional<int> writeReport(FinalCommit &report, const ReaderCheck::Outcome &outcome,
                                   const QDateTime &started, const SignalStop &stop, int &status);
    // The exit status of a run the signal stopped: bytes left off the card outweigh the stop.
    static int stoppedStatus(const ReaderCheck::Outcome &outcome, int signalNumber);
    void print(const QString &text);
    void tell(const QString &text);

    ReaderLink &link_;
    ReaderCheck check_;
    QIODevice *out_ = nullptr;
    QIODevice *err_ = nullptr;
    bool outFailed_ = false;
};
