#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's options. With none given it runs the window on the system's first two serial
// ports.
class CommandLine
{
public:
    enum class Action { Run, Help, Version, Error };

    CommandLine();

    Action parse(const QStringList &arguments);

    QString port1() const;
    QString port2() const;
    bool simulate() const;
    QString errorText() const;
    QString helpText() const;

    static QString defaultPort(int commPort);

private:
    QCommandLineParser parser_;
    QCommandLineOption port1_;
    QCommandLineOption port2_;
    QCommandLineOption simulate_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QString error_;
};
