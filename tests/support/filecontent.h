#pragma once

#include <QByteArray>
#include <QString>

// A whole file's content at once, for the files the tests prepare and then compare.
class FileContent
{
public:
    // Empty when the file cannot be read.
    static QByteArray read(const QString &path);
    // Replaces the content; false unless all of it was written.
    static bool write(const QString &path, const QByteArray &content);
};
