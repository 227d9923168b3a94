/*
 * Matches a program's output against regular expressions and makes blank memory to compare with.
 */
#include "programrun.h"

#include <QRegularExpression>

namespace {

constexpr char kBlankByte = '\xff';
const QByteArray kBlankCharacter = QByteArrayLiteral("\xc3\xbf");

} // namespace

QString ProgramRun::exactly(const QString &text)
{
    return QRegularExpression::escape(text);
}

bool ProgramRun::matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

QString ProgramRun::placed(QString pattern, const QString &placeholder, const QString &text)
{
    // exactly() turns {sim} into \{sim\}, so both spellings are looked for. The text goes in
    // escaped, so a dot in a path matches only a dot.
    pattern.replace(exactly(placeholder), exactly(text));
    return pattern.replace(placeholder, exactly(text));
}

QByteArray ProgramRun::blank(int count)
{
    return QByteArray(count, kBlankByte);
}

QByteArray ProgramRun::blankText(int count)
{
    return kBlankCharacter.repeated(count);
}
