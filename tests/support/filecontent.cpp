/*
 * Moves a file's whole content in one call, opened without text mode so line endings pass
 * unchanged; the QFile closes on return.
 */
#include "filecontent.h"

#include <QFile>

QByteArray FileContent::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool FileContent::write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}
