#include "lineport.h"

#include "readersim.h"

#include <QElapsedTimer>

LinePort::LinePort(const QString &device)
{
    setPortName(device);
}

LinePort::LinePort(const ReaderSim &sim) : LinePort(QString::fromStdString(sim.devicePath())) {}

bool LinePort::openLine()
{
    return open(QIODevice::ReadWrite);
}

QByteArray LinePort::exchange(const QByteArray &command, int length,
                              std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    write(command);
    QByteArray reply;
    while ((reply += readAll()).size() < length) {
        const qint64 left = timeout.count() - clock.elapsed();
        if (left <= 0 || !waitForReadyRead(static_cast<int>(left)))
            break;
    }
    return reply;
}
