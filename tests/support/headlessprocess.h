#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// Runs a program to its end with no display in its environment, as a script on a server
// would, and keeps what it wrote.
class HeadlessProcess
{
public:
    static constexpr std::chrono::milliseconds kLongestRun{30000};

    struct Outcome
    {
        // -1 when it did not end by itself within the time given.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs in the child just before the program starts, with its standard streams already in
    // place: to close one or put something else there.
    using ChildSetup = std::function<void()>;

    static Outcome run(const QString &program, const QStringList &arguments,
                       std::chrono::milliseconds longest = kLongestRun);
    // environment, when given, has the program's variables; the display's are taken out of it.
    static Outcome run(const QString &program, const QStringList &arguments,
                       const ChildSetup &inChild, std::chrono::milliseconds longest = kLongestRun,
                       QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
};
