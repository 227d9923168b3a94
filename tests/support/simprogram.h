#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>

// The emulator program, started with some options, and a port open on the line it serves.
class SimProgram
{
public:
    // For the program to start and print its line, or to end once stopped: seconds on a loaded
    // machine, where the program starts as one of many.
    static constexpr std::chrono::milliseconds kProcessTimeout{30000};
    // For an answer on the line.
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    // Addresses in commands are written in this many digits.
    static constexpr int kAddressDigits = 4;

    // runAs goes before the program on its command line (Unprivileged::prefix(), say);
    // childSetup runs in the child before the program starts.
    explicit SimProgram(const QStringList &arguments, const QStringList &runAs = {},
                        const std::function<void()> &childSetup = {});
    ~SimProgram();
    SimProgram(const SimProgram &) = delete;
    SimProgram &operator=(const SimProgram &) = delete;

    // Reads the device path from the first line and opens it. False if that does not happen;
    // whyNotConnected() then says which step failed, with what the emulator wrote on stderr.
    bool connect();
    QString whyNotConnected();

    void send(const QByteArray &bytes);

    // What comes back until there are length bytes, or up to a CR when length is 0, or the time
    // is up. Never more than length bytes: the rest stays for the next collect.
    QByteArray collect(int length, std::chrono::milliseconds timeout = kReplyTimeout);

    QByteArray exchange(const QByteArray &command, int length = 0);

    // Stops the emulator with this signal and waits for it to end.
    bool stop(int signalNumber = SIGTERM);

    // Stops it as Ctrl-C does; true if it then ended with status 0.
    bool stopCleanly();

    // Everything it wrote on stderr so far.
    QString errors();

    // The answer to a read command that found this byte.
    static QByteArray goodRead(char data);
    // The write command with this letter, of this byte to this address.
    static QByteArray writeCommand(char letter, int address, char data);

    QProcess process;
    QString path;
    QSerialPort port;

private:
    bool notConnected(const QString &why);

    QString errors_;
    QString notConnected_;
    // Where the port's own name for the line is (LinePort::ownName).
    QTemporaryDir nameFolder_;
};
