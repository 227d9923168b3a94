/*
 * Wraps an OutputFile so that a stop by signal and a plain write failure reach the caller as
 * different results. open() goes before commit(), whose Outcome stoppedText() can put into words.
 */
#include "finalcommit.h"

#include "programline.h"
#include "signalstop.h"

FinalCommit::FinalCommit(const QString &path, const QList<RegularFileCheck::Port> &ports)
    : path_(path), file_(path, ports)
{}

bool FinalCommit::open(QIODevice &err)
{
    return file_.open() || cannotWrite(err);
}

FinalCommit::Outcome FinalCommit::commit(const QByteArray &content, const SignalStop &stop,
                                         QIODevice &err)
{
    Outcome outcome;
    // With a signal already noted, the return leaves written false and file_.commit() is not
    // called.
    outcome.stopSignal = stop.signalNumber();
    if (outcome.stopSignal != 0)
        return outcome;
    outcome.written = file_.commit(content);
    // Looked at once the commit is over, whatever it did: a stop that came after the last byte
    // interrupted nothing, and would otherwise go unsaid.
    outcome.stopSignal = stop.signalNumber();
    if (!outcome.written && outcome.stopSignal == 0)
        cannotWrite(err);
    return outcome;
}

QString FinalCommit::fateOf(const QString &file, bool written)
{
    return written ? QStringLiteral("%1 was written").arg(file)
                   : QStringLiteral("%1 was not written").arg(file);
}

QString FinalCommit::stoppedText(const Outcome &outcome) const
{
    return SignalStop::stoppedBy(outcome.stopSignal) + QStringLiteral("; ") + fate(outcome.written);
}

// Returns false whether or not the message got out, which lets open() use it as the right-hand
// side of its ||.
bool FinalCommit::cannotWrite(QIODevice &err) const
{
    static_cast<void>(
        ProgramLine::tell(err, QStringLiteral("cannot write %1: %2").arg(path_, file_.error())));
    return false;
}
