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
        host_.message(QStringLiteral("unable to open port"), comm1.openError());
        okflag = kFalse;
        return;
    }
    aborted_ = false;
}

void ReaderLink::closecomm()
{
    comm1.setPortOpen(false);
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
                    return;
                }
                ++count;
                datastr.append(QChar(static_cast<uchar>(character)));
                Timer1.setEnabled(false);
                if (count == numchars) {
                    okflag = kTrue;
                    return;
                }
                break; // next character
            }

            if (waitIsOver()) {
                Timer1.setEnabled(false);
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

bool ReaderLink::waitIsOver() const
{
    // Two ticks may land in one pass when the loop was held up, so any count from 1 on ends it.
    return tickcount_ >= 1 || comm1.isLineLost() || aborted_;
}
