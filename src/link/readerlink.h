#pragma once

#include "commport.h"
#include "linktrace.h"
#include "reply.h"
#include "serialcontrol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

// The link to the reader: opens and closes a port with the fixed line settings, sends commands
// and collects a reply character by character, each character with its own time-out. A wait
// blocks its caller but keeps the program's events going, so the window stays alive.
//
// Two habits hold for the whole of this folder. A call that can fail returns bool, true when it
// worked, and its object's error() says why it did not, in words for the operator (empty after a
// call that worked); a call that cannot fail returns what it found. And the texts are plain
// English strings with no tr(): the program loads no translator, and what the operator reads
// is the system's own texts, word for word, in every layer alike.
class ReaderLink : public QObject
{
    Q_OBJECT

public:
    explicit ReaderLink(QObject *parent = nullptr);

    // The device behind each port.
    void setDevice(CommPort port, const QString &device);
    QString device(CommPort port) const;

    // Opens the port; false, with error(), when it cannot: the caller tells the operator.
    bool open(CommPort port);
    // Why the last open() failed; empty after one that worked.
    QString error() const { return error_; }
    // What a wait for a reply's tail (see replyMayGoOn()) set aside: the bytes, and whether the
    // reader was still sending when the wait gave up, at its most bytes or its longest time.
    struct SetAside
    {
        QByteArray bytes;
        bool stillSending = false;
    };

    // Closes the port, once a reply's tail (see replyMayGoOn()) has been set aside, and returns
    // that tail; nothing when the close is left for later (see setTailOnClose()).
    SetAside close();
    bool isOpen() const;
    // The path the port was last opened by, links resolved; empty before the first open.
    QString openedPath() const;

    // When close() sets a reply's tail aside: before it returns (the default); later, in
    // finishClose(), so that the caller can give its result first; or in the background, from
    // the event loop, so that a window takes the operator's next click at once. The port stays
    // open till then. In the background, an open() of the same port meanwhile takes the port
    // as it is and leaves the tail pending: the next command still goes only once the line has
    // been quiet (send()).
    enum class TailOnClose { WaitNow, WaitLater, InBackground };
    void setTailOnClose(TailOnClose when);
    // Ends a close that was left for later, or is going on in the background: the tail set
    // aside, then the port closed, and returns what was set aside. Nothing happens when no
    // close was left.
    SetAside finishClose();
    // A close is still setting a reply's tail aside in the background.
    bool isSettling() const { return settling_; }

    // Empties what came in before, so the next reply starts clean: a reply's tail is set aside
    // first, as before a command, and what the emptying then finds is thrown away and returned
    // (and told to the trace). Those bytes answered no command: the reader answered twice, or
    // late, or the line is noisy.
    QByteArray clearInput();
    // Whether a command has gone to the line since the port opened: what is thrown away before
    // the first came before anything was asked of the reader.
    bool anyCommandSent() const { return anyCommandSent_; }
    // False when the line would not take the command; see unsent(). The reply times that
    // follow count from the moment the command was handed over.
    bool send(const QByteArray &bytes);
    // What a command that could not be sent brings: nothing, as from a lost line. It is traced
    // as the wait that ended at once.
    Reply unsent();

    // Collects one reply: up to limit characters, ended early by a carriage return (not kept),
    // each character waited for at most timeout. The bytes that came before a time-out, a lost
    // line or a stop are kept.
    Reply receive(int limit, std::chrono::milliseconds timeout);
    // Collects exactly count characters, whatever they are: a carriage return is one of them
    // and ends nothing. For replies whose length is known, such as the one data byte after a
    // read status. Ends early, keeping what came, as receive() does.
    Reply receiveExactly(int count, std::chrono::milliseconds timeout);

    // The reply just taken may not be all the reader is sending: a dump that a carriage return
    // (which may be a memory byte) or its limit ended, an identification that filled its limit.
    // Until the line has been quiet for quiet, what still comes is the rest of it and no answer
    // to anything, so it is set aside, up to mostBytes and for at most longest, before the next
    // command goes and before the port closes. A reader still sending then never stops: what
    // it sends later goes with the next emptying of the receive buffer.
    void replyMayGoOn(int mostBytes, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds longest);
    // Sets such a tail aside now and returns it: what came until the line was quiet, the most
    // bytes were taken, the longest time was up, the line was lost or the wait stopped. Nothing
    // when no reply may go on.
    SetAside setAsideTail();

    // Makes the running wait (and every wait until the next open) end at once as stopped.
    void abortWait();

    // A trace told of every exchange from now on; nullptr (the default) for none.
    void setTrace(LinkTrace *trace);
    // An operation starts: tells the trace, when there is one.
    void operationStarted(const QString &operation);

signals:
    // A close that went on in the background is over: the port is closed, and this was set
    // aside.
    void settled(const ReaderLink::SetAside &rest);

private:
    enum class Framing { EndsAtCarriageReturn, CountOnly };

    // What may still come of a reply, and the quiet that ends it.
    struct Tail
    {
        int mostBytes;
        std::chrono::milliseconds quiet;
        std::chrono::milliseconds longest;
    };

    // A wait with no end but its characters' time-outs, the limit and the framing.
    static constexpr Reply::Clock::time_point kNoDeadline = Reply::Clock::time_point::max();

    // Collects as receive() says; a wait still taking bytes at the deadline ends there, as a
    // time-out, with cutOff (when given) set.
    Reply collect(int limit, std::chrono::milliseconds timeout, Framing framing,
                  Reply::Clock::time_point deadline = kNoDeadline, bool *cutOff = nullptr);
    SetAside closeNow();
    void startSettling();
    // The background set-aside ends: with the port closed (finished), or handed back to
    // setAsideTail() for an operation that takes the port as it is.
    void stopSettling();
    void onSettlingBytes();
    void onSettlingQuiet();
    void onTick();
    bool waitIsOver() const;
    Reply::End whyWaitIsOver() const;
    void traceSent(const QByteArray &bytes);
    Reply traced(const Reply &reply);

    // Named comm1 and Timer1 as their objects, so that tests and anyone holding the design can
    // find them. Timer1 runs only inside a wait, one interval per character.
    SerialControl *serial_;
    QTimer *timer_;
    int ticks_ = 0;
    bool aborted_ = false;
    std::optional<Tail> tail_;
    TailOnClose tailOnClose_ = TailOnClose::WaitNow;
    bool closeLeft_ = false;
    // The close left in the background, what it has set aside so far and whether it gave up
    // with the reader still sending; the quiet that ends it restarts with every byte that comes.
    bool settling_ = false;
    bool settlingCutOff_ = false;
    QByteArray setAsideSoFar_;
    QTimer *settlingQuiet_;
    Reply::Clock::time_point settlingSince_;
    // The port and device of the latest open, which a settling line still serves.
    CommPort openPort_ = CommPort::One;
    QString openDevice_;
    bool anyCommandSent_ = false;
    // When the latest command was handed to the line.
    Reply::Clock::time_point sentAt_;
    LinkTrace *trace_ = nullptr;
    QString error_;
};
