#pragma once

#include "flag.h"
#include "intervaltimer.h"
#include "linktrace.h"
#include "serialcontrol.h"

#include <QObject>
#include <QString>

class LinkHost;

// The reader link: opens and closes the port with the fixed line settings and collects a reply
// character by character, each character with its own time-out.
class ReaderLink : public QObject
{
    Q_OBJECT

public:
    explicit ReaderLink(LinkHost &host, QObject *parent = nullptr);

    // Opens the port chosen in the window. okflag is false when that failed; the operator has
    // then already been told.
    void opencomm(Flag &okflag);
    void closecomm();

    // Collects one reply into datastr: up to numchars characters, ended early by a carriage
    // return (not kept), each character waited for at most timeout milliseconds. okflag is true
    // when the reply ended by the carriage return or by reaching numchars, false on a time-out,
    // in which case datastr keeps what came before it.
    void getinput(QString &datastr, qint16 numchars, qint16 timeout, Flag &okflag);

    // Tick handler of Timer1.
    void Timer1_Timer();

    // Makes the running wait (and every wait until the next open) end at once as a time-out.
    void abortWait();

    qint16 tickcount() const { return tickcount_; }

    // A trace told of every exchange from now on; nullptr (the default) for none.
    void setTrace(LinkTrace *trace);
    // An operation starts: tells the trace, when there is one.
    void operationStarted(const QString &operation);

    SerialControl comm1;
    IntervalTimer Timer1;

private:
    bool waitIsOver() const;
    LinkTrace::End whyWaitIsOver() const;
    void traceOpened(const QString &error);
    void traceSent(const QByteArray &bytes);
    void traceReply(const QString &datastr, LinkTrace::End end);

    LinkHost &host_;
    qint16 tickcount_ = 0;
    bool aborted_ = false;
    LinkTrace *trace_ = nullptr;
};
