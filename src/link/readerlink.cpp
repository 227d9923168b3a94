#include "readerlink.h"

#include "linkhost.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {

constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
const QString kLineSettings = QStringLiteral("9600,N,8,1");
constexpr int kCharactersPerRead = 1;
constexpr char kCarriageReturn = '\r';

} // namespace

ReaderLink::ReaderLink(LinkHost &host, QObject *parent)
    : QObject(parent), comm1(this), Timer1(this), host_(host)
{
    comm1.setObjectName(QStringLiteral("comm1"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    connect(&Timer1, &IntervalTimer::tick, this, &ReaderLink::Timer1_Timer);
    connect(&comm1, &SerialControl::outputSent, this, &ReaderLink::traceSent);
}

void ReaderLink::opencomm(Flag &okflag)
{
    okflag = kFalse;
    okflag = kTrue;
    if (host_.portOption(kPort1) == kTrue)
        comm1.setCommPort(kPort1);
    if (host_.portOption(kPort2) == kTrue)
        comm1.setCommPort(kPort2);
    comm1.setSettings(kLineSettings);
    comm1.setInputLen(kCharactersPerRead);
    if (!comm1.setPortOpen(true)) {
        traceOpened(comm1.openError());
        host_.message(QStringLiteral("unable to open port"), comm1.openError());
        okflag = kFalse;
        return;
    }
    aborted_ = false;
    traceOpened(QString());
}

void ReaderLink::closecomm()
{
    comm1.setPortOpen(false);
    if (trace_)
        trace_->closed();
}

void ReaderLink::getinput(QString &datastr, qint16 numchars, qint16 timeout, Flag &okflag)
{
    okflag = kFalse;
    Timer1.setInterval(std::chrono::milliseconds(timeout));
    datastr.clear();
    qint16 count = 0;

    for (;;) {
        // A fresh wait for the next character.
        tickcount_ = 0;
        Timer1.setEnabled(true);

        for (;;) {
            // Handle what is pending (ticks, painting, clicks). When nothing can end the wait
            // yet, sleep until the next event arrives: serial data, a tick or a window event.
            const bool nothingToDo = comm1.inBufferCount() == 0 && !waitIsOver();
            QCoreApplication::processEvents(nothingToDo ? QEventLoop::WaitForMoreEvents
                                                        : QEventLoop::AllEvents);
            if (aborted_) {
                Timer1.setEnabled(false);
                traceReply(datastr, LinkTrace::End::Aborted);
                return;
            }

            if (comm1.inBufferCount() > 0) {
                const QByteArray received = comm1.input();
                if (received.isEmpty())
                    continue;
                const char character = received.at(0);
                if (character == kCarriageReturn) {
                    Timer1.setEnabled(false);
                    okflag = kTrue;
                    traceReply(datastr, LinkTrace::End::CarriageReturn);
                    return;
                }
                ++count;
                datastr.append(QChar(static_cast<uchar>(character)));
                Timer1.setEnabled(false);
                if (count == numchars) {
                    okflag = kTrue;
                    traceReply(datastr, LinkTrace::End::CharacterLimit);
                    return;
                }
                break; // next character
            }

            if (waitIsOver()) {
                Timer1.setEnabled(false);
                traceReply(datastr, whyWaitIsOver());
                return;
            }
        }
    }
}

void ReaderLink::Timer1_Timer()
{
    ++tickcount_;
}

void ReaderLink::abortWait()
{
    aborted_ = true;
}

void ReaderLink::setTrace(LinkTrace *trace)
{
    trace_ = trace;
}

void ReaderLink::operationStarted(const QString &operation)
{
    if (trace_)
        trace_->operationStarted(operation);
}

void ReaderLink::traceOpened(const QString &error)
{
    if (trace_)
        trace_->opened(comm1.commPort(), comm1.portDevice(comm1.commPort()), error);
}

void ReaderLink::traceSent(const QByteArray &bytes)
{
    if (trace_)
        trace_->sent(bytes);
}

void ReaderLink::traceReply(const QString &datastr, LinkTrace::End end)
{
    if (!trace_)
        return;
    // datastr was emptied when the wait began, so it holds every byte taken but the carriage
    // return that ended it.
    QByteArray bytes = datastr.toLatin1();
    if (end == LinkTrace::End::CarriageReturn)
        bytes += kCarriageReturn;
    trace_->replied(bytes, end);
}

bool ReaderLink::waitIsOver() const
{
    // Two ticks may land in one pass when the loop was held up, so any count from 1 on ends it.
    return tickcount_ >= 1 || comm1.isLineLost() || aborted_;
}

LinkTrace::End ReaderLink::whyWaitIsOver() const
{
    if (aborted_)
        return LinkTrace::End::Aborted;
    if (comm1.isLineLost())
        return LinkTrace::End::LineLost;
    return LinkTrace::End::TimeOut;
}
