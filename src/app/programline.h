#pragma once

#include <QIODevice>
#include <QString>

// A line the program says on stderr, its name before it: "zem-cardtest: cannot write x.bin: ...".
// Every run, and main, says what went wrong by it.
class ProgramLine
{
public:
    // Whether the whole line was written: where even stderr fails, the exit status is all that
    // is left, and a caller that already failed need not look.
    static bool tell(QIODevice &err, const QString &text);
};
