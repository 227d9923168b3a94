#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// Help text laid out for a terminal: every line at most a given number of columns, words kept
// whole where they fit. The parser's own help leaves long texts unbroken.
class HelpText
{
public:
    // One entry of a list: what is described (an option's names) and its description.
    struct Entry
    {
        QString term;
        QString description;
    };

    static constexpr int kWidth = 80;

    // The text broken at spaces into lines of at most width columns, each after indent spaces
    // and ended by a newline; a word longer than a line is cut. A newline in the text starts a
    // new line.
    static QString wrapped(const QString &text, int indent, int width = kWidth);
    // The entries two spaces in, each description in a column of its own beside its term, or
    // below it where the term is too long for that column.
    static QString list(const QList<Entry> &entries, int width = kWidth);
    // The option as the help names it: "-h, --help", "--port1 <DEVICE>".
    static QString names(const QCommandLineOption &option);
};
