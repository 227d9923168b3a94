#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

class ReaderSim;

// The test's own end of an emulator's line, opened as a serial program opens it. It is opened by
// a name of its own, a link, so that QSerialPort's lock file for it is named after that: named
// after the pseudo-terminal, it would meet the lock of another test's port on a line that has
// gone and whose number the system has given again.
class LinePort : public QSerialPort
{
public:
    explicit LinePort(const QString &device);
    // The line an emulator in the test's own process serves.
    explicit LinePort(const ReaderSim &sim);

    // For reading and writing; false, with errorString(), when it cannot be opened.
    bool openLine();

    // Sends command and takes what comes back until there are at least length bytes or the time
    // is up: all that came, so that a byte too many shows.
    QByteArray exchange(const QByteArray &command, int length,
                        std::chrono::milliseconds timeout = kReplyTimeout);

    static constexpr std::chrono::milliseconds kReplyTimeout{5000};

    // The link to a device the port opens it by: a path of its own in a folder of its own.
    static QString ownName(const QTemporaryDir &folder, const QString &device);

private:
    QTemporaryDir nameFolder_;
};
