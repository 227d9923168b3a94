#pragma once

#include <QByteArray>
#include <QString>

class OutputFile;
class SignalStop;

// The one rule for the file a run writes at its end (a saved image, the check's report) when a
// stop may come. A stop that came before the commit begins leaves the file unwritten. Once the
// commit has begun the stop changes nothing more of what happens to the file: a write it
// interrupts fails and leaves nothing, and one that comes after the last byte (while the file
// goes to the disk or takes its name) lets the file, which is whole, be kept. Either way the run
// was stopped, says so and what became of the file, and exits as stopped.
class FinalCommit
{
public:
    struct Outcome
    {
        bool written = false;
        // The signal that stopped the run, before or during the commit; 0 for none.
        int stopSignal = 0;
    };

    static Outcome commit(OutputFile &file, const QByteArray &content, const SignalStop &stop);
    // What a stopped run says of its file: "card.bin was written", "card.bin was not written".
    static QString fateOf(const QString &file, bool written);
};
