#pragma once

#include "headlesspanel.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "scriptrequest.h"

#include <QIODevice>
#include <QString>

class LinkTrace;

// One operation run without a window, by the same operations and link the window uses: the
// request fills the fields and options the operator would have set, and what the window would
// show becomes the output.
class ScriptedRun
{
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;

    // The devices behind "Comm Port 1" and "Comm Port 2"; trace may be nullptr.
    ScriptedRun(const QString &port1Device, const QString &port2Device, LinkTrace *trace);

    // Runs the request. The result goes to out, followed by a newline; every message the
    // operation showed goes to err, one per line (and its detail, when it has one), and makes
    // the run a failure, as does a result that cannot be written. A reply that a carriage
    // return cut short is warned of on err. Returns the exit status.
    int run(const ScriptRequest &request, QIODevice &out, QIODevice &err);

    // The bytes as hex digits, lineLength bytes to a line (0: all on one line).
    static QByteArray hex(const QByteArray &bytes, int lineLength);

private:
    void select(const ScriptRequest &request);
    void operate(const ScriptRequest &request);
    QString result(ScriptRequest::Operation operation) const;
    // Writes the text to err as a line of its own, with the program's name before it.
    static bool tell(QIODevice &err, const QString &text);

    LinkTrace *trace_;
    HeadlessPanel panel_;
    ReaderLink link_;
    ReaderOperations operations_;
};
