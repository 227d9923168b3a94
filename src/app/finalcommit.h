#pragma once

#include "outputfile.h"
#include "regularfilecheck.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

class SignalStop;

// The file a run writes at its end (a saved image, the check's report), made before the reader
// is asked for anything and committed by the one rule for a stop that may come. A stop that came
// before the commit begins leaves the file unwritten. Once the commit has begun the stop changes
// nothing more of what happens to the file: a write it interrupts fails and leaves nothing, and
// one that comes after the last byte (while the file goes to the disk or takes its name) lets the
// file, which is whole, be kept. Either way the run was stopped, says so and what became of the
// file (fateOf()), and exits as stopped.
class FinalCommit
{
public:
    struct Outcome
    {
        bool written = false;
        // The signal that stopped the run, before or during the commit; 0 for none.
        int stopSignal = 0;
    };

    // The ports' devices are refused as the file, whatever they are.
    FinalCommit(const QString &path, const QList<RegularFileCheck::Port> &ports);

    // Makes the file beside the target; false, after telling err "cannot write FILE: why".
    bool open(QIODevice &err);
    // Commits the content by the rule above. A write that fails without a stop is told on err
    // ("cannot write FILE: why"); a stop is the caller's to tell, with where the run got to.
    Outcome commit(const QByteArray &content, const SignalStop &stop, QIODevice &err);
    const QString &path() const { return path_; }
    // What a stopped run says of its file: "card.bin was written", "card.bin was not written".
    QString fate(bool written) const { return fateOf(path_, written); }
    static QString fateOf(const QString &file, bool written);
    // "stopped by SIGINT; report.xml was not written", for a run stopped before the commit or
    // during it.
    QString stoppedText(const Outcome &outcome) const;

private:
    bool cannotWrite(QIODevice &err) const;

    QString path_;
    OutputFile file_;
};
