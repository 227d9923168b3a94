#include "signalstop.h"

#include "programline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the handler writes to, and the first signal it was called for; the handler may use
// nothing else.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;

void onStopSignal(int signalNumber)
{
    // Whatever the signal interrupted may be about to look at errno.
    const int interrupted = errno;
    if (firstSignal == 0)
        firstSignal = signalNumber;
    const char number = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &number, 1);
    errno = interrupted;
}

void closePipe()
{
    for (int &end : stopPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

SignalStop::SignalStop(QObject *parent) : QObject(parent) {}

SignalStop::~SignalStop()
{
    restore();
}

bool SignalStop::start(QIODevice &err)
{
    QString error;
    if (catchSignals(&error))
        return true;
    static_cast<void>(ProgramLine::tell(err, QStringLiteral("cannot catch Ctrl-C: %1").arg(error)));
    return false;
}

bool SignalStop::catchSignals(QString *error)
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    firstSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    // One handler at a time, so that the first signal stays the first.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals)
        sigaddset(&action.sa_mask, signalNumber);
    // No SA_RESTART: a system call the signal interrupts ends (EINTR) instead of going on, so
    // that a stop ends a wait outside the event loop too, an open or a read or write that
    // blocks. The loop hears of the stop through the pipe.
    action.sa_flags = 0;
    for (const int signalNumber : kSignals) {
        struct sigaction &former = former_[installed_];
        // A program started with nohup (or by anything else that ignores the hang-up for it) is
        // meant to go on when its terminal goes: the hang-up stays ignored.
        const bool keptIgnored = ::sigaction(signalNumber, nullptr, &former) == 0 &&
                                 signalNumber == SIGHUP && former.sa_handler == SIG_IGN;
        if (!keptIgnored && ::sigaction(signalNumber, &action, &former) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            restore();
            return false;
        }
        ++installed_;
    }
    // A signal that came meanwhile is in the pipe already, and wakes the loop as soon as it runs.
    notifier_ = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalStop::onReadable);
    return true;
}

void SignalStop::restore()
{
    // The other way round, so that each gets back what it had before any was taken over.
    while (installed_ > 0) {
        --installed_;
        ::sigaction(kSignals[installed_], &former_[installed_], nullptr);
    }
    // Its pipe goes: it watches nothing from now on, until it goes with the stop.
    if (notifier_)
        notifier_->setEnabled(false);
    closePipe();
}

void SignalStop::onReadable()
{
    char number = 0;
    bool asked = false;
    while (::read(stopPipe[0], &number, 1) == 1)
        asked = true;
    if (asked)
        emit stopAsked();
}

int SignalStop::signalNumber() const
{
    return installed_ > 0 ? static_cast<int>(firstSignal) : 0;
}

bool SignalStop::stopPending()
{
    return firstSignal != 0;
}

int SignalStop::stopDescriptor()
{
    return stopPipe[0];
}

QString SignalStop::stoppedBy(int signalNumber)
{
    return QStringLiteral("stopped by %1").arg(nameOf(signalNumber));
}

QString SignalStop::nameOf(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}
