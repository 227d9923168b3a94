#pragma once

#include <QIODevice>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <csignal>
#include <cstddef>
#include <iterator>

// Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal closed, an ssh session dropped) and SIGQUIT
// turned into a request to stop, seen by the event loop, so that a run ends as it ends for any
// of them: its card put back, what it did said, the status 128 and the signal's number (and no
// core dump for SIGQUIT). The handler only notes the signal and writes into a pipe, whose
// reading end wakes the loop and emits stopAsked(). A wait for the reader runs the loop, so the
// request is seen within it; a system call the signal interrupts is not started again, so a wait
// outside the loop ends too. One at a time in a program; the signals' former handling is back once
// it is gone.
class SignalStop : public QObject
{
    Q_OBJECT

public:
    explicit SignalStop(QObject *parent = nullptr);
    ~SignalStop() override;
    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;

    // Catches the signals from now on; false, after telling err why ("cannot catch Ctrl-C: ..."),
    // when that cannot be done.
    bool start(QIODevice &err);

    // The signal that asked to stop first, or 0; known as soon as it came, before the loop has
    // seen it, for a system call that it interrupted.
    int signalNumber() const;
    // Whether a stop has come, as a system call it interrupted can ask: safe wherever a signal
    // may interrupt.
    static bool stopPending();
    // The end of the pipe that becomes readable when a stop comes, for a wait outside the loop
    // to wait on beside what it waits for; -1 while no signals are caught.
    static int stopDescriptor();
    // "SIGINT", "SIGTERM", "SIGHUP" or "SIGQUIT".
    static QString nameOf(int signalNumber);
    // What a run the signal stopped says first: "stopped by SIGINT".
    static QString stoppedBy(int signalNumber);
    // The signals caught, in the order they are set up.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

signals:
    void stopAsked();

private:
    void onReadable();
    void restore();
    bool catchSignals(QString *error);

    // The stop's own, made once the signals are caught.
    QSocketNotifier *notifier_ = nullptr;
    // How each of kSignals was handled before, and how many of them have been taken over.
    struct sigaction former_[std::size(kSignals)] = {};
    std::size_t installed_ = 0;
};
