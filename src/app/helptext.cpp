#include "helptext.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr int kListIndent = 2;
constexpr int kColumnGap = 2;
// A term longer than this puts its description on the lines below, so that one long option
// does not push every description to the right.
constexpr int kWidestTermColumn = 28;

const QString kSpace = QStringLiteral(" ");

QStringList wrappedLines(const QString &paragraph, int width)
{
    QStringList lines;
    QString line;
    for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() <= width) {
            line += kSpace + word;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        while (word.size() > width) {
            lines << word.left(width);
            word = word.mid(width);
        }
        line = word;
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

} // namespace

QString HelpText::wrapped(const QString &text, int indent, int width)
{
    const QString margin(indent, QLatin1Char(' '));
    const int room = std::max(1, width - indent);
    QString result;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        for (const QString &line : wrappedLines(paragraph, room))
            result += (line.isEmpty() ? QString() : margin + line) + QLatin1Char('\n');
    }
    return result;
}

QString HelpText::list(const QList<Entry> &entries, int width)
{
    int widest = 0;
    for (const Entry &entry : entries) {
        if (entry.term.size() <= kWidestTermColumn)
            widest = std::max(widest, static_cast<int>(entry.term.size()));
    }
    const int column = kListIndent + widest + kColumnGap;
    QString result;
    for (const Entry &entry : entries) {
        QString description = wrapped(entry.description, column, width);
        const QString term = QString(kListIndent, QLatin1Char(' ')) + entry.term;
        // The first line's indent makes room for the term when it fits there.
        if (entry.term.size() <= widest &&
            description.startsWith(QString(column, QLatin1Char(' '))))
            result += term + description.mid(term.size());
        else
            result += wrapped(entry.term, kListIndent, width) +
                      (entry.description.isEmpty() ? QString() : description);
    }
    return result;
}

QString HelpText::names(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" <%1>").arg(option.valueName());
    return text;
}
