/*
 * Writes one line in UTF-8, the application's name first, and compares bytes written with bytes
 * meant.
 */
#include "programline.h"

#include <QCoreApplication>

bool ProgramLine::tell(QIODevice &err, const QString &text)
{
    const QByteArray line =
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n'))
            .toUtf8();
    return err.write(line) == line.size();
}
