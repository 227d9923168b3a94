#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment of a program with one of the tests' libraries preloaded into it: a stand-in
// for a system call, so that the program needs no hook of its own for the test.
class Preloaded
{
public:
    // base with the library preloaded.
    static QProcessEnvironment
    environment(const QString &library,
                QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

    // Every fsync() of the program fails with EIO.
    static QProcessEnvironment
    failingFsync(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());
};
