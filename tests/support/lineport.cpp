/*
 * Opens a serial port through a link in a temporary folder of its own and trades commands for
 * replies. Both constructors end in naming the port without opening it, so openLine() has to
 * succeed before exchange() is used.
 */
#include "lineport.h"

#include "readersim.h"

#include <QElapsedTimer>
#include <QFile>

LinePort::LinePort(const QString &device)
{
    setPortName(ownName(nameFolder_, device));
}

QString LinePort::ownName(const QTemporaryDir &folder, const QString &device)
{
    const QString name = folder.filePath(QStringLiteral("line"));
    // Without a link of its own it is opened by the device's name, as it was.
    if (!folder.isValid() || !QFile::link(device, name))
        return device;
    return name;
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
    // Bytes already buffered are taken before any wait. The time left is worked out anew each
    // round, so the timeout bounds the whole exchange.
    while ((reply += readAll()).size() < length) {
        const qint64 left = timeout.count() - clock.elapsed();
        if (left <= 0 || !waitForReadyRead(static_cast<int>(left)))
            break;
    }
    return reply;
}
