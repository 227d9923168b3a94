#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <chrono>

class ReaderSim;

// The test's own end of an emulator's line, opened as a serial program opens it.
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
};
