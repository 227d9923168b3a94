#pragma once

#include "operationobserver.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "scriptrequest.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

class LinkTrace;
class SignalStop;

// One operation run without a window, by the same operations the window uses: what the window
// would show becomes the output.
class ScriptedRun : private OperationObserver
{
public:
    // The link the run set up; trace is the one it writes to, nullptr for none.
    ScriptedRun(ReaderLink &link, LinkTrace *trace);

    // Runs the request. The result goes to out, followed by a newline; every message the
    // operation showed goes to err, one per line (and its detail, when it has one), and makes
    // the run fail by its kind (bad usage for a refused address or data), as does a result that
    // cannot be written. A reply that a carriage return cut short is warned of on err. A reply
    // the reader may still be sending the rest of is set aside after all that, before the port
    // closes; a reader that does not stop sending within the longest such wait is told of on
    // err. Ctrl-C, SIGTERM, SIGHUP or SIGQUIT ends the wait under way and the operation with it,
    // says where it stopped, and the run exits with 128 and the signal's number. Returns the
    // exit status.
    int run(const ScriptRequest &request, QIODevice &out, QIODevice &err);

    // The result as stdout has it: text and a newline, the bytes as they came and nothing else
    // (raw), hex digits, or for a dump with hex a hexdump -C listing.
    static QByteArray shown(const ScriptRequest &request, const QByteArray &bytes);
    // The bytes as hex digits on one line.
    static QByteArray hex(const QByteArray &bytes);

private:
    struct Message
    {
        MessageKind kind;
        QString text;
        QString detail;
    };

    int runAndTell(const ScriptRequest &request, QIODevice &out, QIODevice &err,
                   const SignalStop &stop);
    // Says that the signal stopped the run and, when known, where; returns the exit status.
    static int stopped(int signalNumber, const QString &where, QIODevice &err);
    // Writes every message to err; the exit status their kinds give.
    int tellMessages(QIODevice &err) const;
    void operate(const ScriptRequest &request);

    void identificationShown(const QByteArray &identification) override;
    void readCleared() override;
    void bytesRead(const QByteArray &bytes) override;
    void dumpCleared() override;
    void rowsShown(const QList<QByteArray> &rows) override;
    void message(MessageKind kind, const QString &text, const QString &detail) override;
    QString howToChooseDevice(CommPort port) const override;
    QString dataAsItStands() const override;

    ReaderLink &link_;
    LinkTrace *trace_;
    ReaderOperations operations_;
    QString data_;
    // What the window would show: the identification, the read data or the dump rows.
    QByteArray result_;
    QList<Message> messages_;
};
