#include "finalcommit.h"

#include "outputfile.h"
#include "signalstop.h"

FinalCommit::Outcome FinalCommit::commit(OutputFile &file, const QByteArray &content,
                                         const SignalStop &stop)
{
    Outcome outcome;
    outcome.stopSignal = stop.signalNumber();
    if (outcome.stopSignal != 0)
        return outcome;
    outcome.written = file.commit(content);
    // Looked at once the commit is over, whatever it did: a stop that came after the last byte
    // interrupted nothing, and would otherwise go unsaid.
    outcome.stopSignal = stop.signalNumber();
    return outcome;
}

QString FinalCommit::fateOf(const QString &file, bool written)
{
    return written ? QStringLiteral("%1 was written").arg(file)
                   : QStringLiteral("%1 was not written").arg(file);
}
