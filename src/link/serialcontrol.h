#pragma once

#include "commport.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The serial line to the reader: a thin layer over QSerialPort that opens the device behind
// "Comm Port 1" or "Comm Port 2" with the reader's fixed line settings (9600 baud, 8 data bits,
// no parity, one stop bit, no flow control), sends, and hands out what came in.
class SerialControl : public QObject
{
    Q_OBJECT

public:
    // No reply is longer than 256 characters and the buffer is emptied before every command, so
    // only a reader that floods the line ever fills the receive buffer up to this.
    static constexpr qint64 kReceiveLimit = 64 * 1024;

    // The settings the reader speaks, as the port holds them once open.
    struct LineSettings
    {
        qint32 baudRate;
        QSerialPort::DataBits dataBits;
        QSerialPort::Parity parity;
        QSerialPort::StopBits stopBits;
        QSerialPort::FlowControl flowControl;

        bool operator==(const LineSettings &other) const;
    };
    static const LineSettings kReaderSettings;

    explicit SerialControl(QObject *parent = nullptr);
    ~SerialControl() override;

    // The device behind a port (a path such as /dev/ttyS0).
    void setDevice(CommPort port, const QString &device);
    QString device(CommPort port) const;

    // Opens the port's device with the reader's settings; false, with error(), when it cannot.
    bool open(CommPort port);
    // Why the last open() failed, in words for the operator; empty after one that worked.
    QString error() const { return error_; }
    // Lets what was just sent leave, then closes; nothing happens when the port is not open.
    void close();
    bool isOpen() const;
    // The path the port was last opened by, links resolved; empty before the first open.
    QString openedPath() const { return openedPath_; }
    // The settings the open port has; meaningful only while it is open.
    LineSettings settings() const;

    // Bytes received and not yet taken.
    qint64 bytesWaiting() const;
    // Removes and returns up to most waiting bytes.
    QByteArray take(qint64 most);
    // Empties the receive buffer and what the system holds for the line, so the next reply starts
    // clean, and returns what it emptied: read out rather than dropped, so that bytes that came
    // as an answer to nothing can be told. Only a line that floods past kReceiveLimit has the rest
    // dropped unread.
    QByteArray clearInput();

    // Hands the bytes to the system, in order. False when the port is not open, the line is lost,
    // or the port would not take them all; a port that refuses bytes counts as lost.
    bool send(const QByteArray &bytes);

    // True from the moment the device failed while open (unplugged, line closed) until the
    // next successful open.
    bool isLineLost() const;

signals:
    // Once per open, when the device fails while the port is open.
    void lineLost();
    // Bytes send() handed to the line, for a trace of the exchange.
    void sent(const QByteArray &bytes);
    // New bytes are waiting to be taken.
    void bytesArrived();

private:
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void loseLine();
    void dropLine();
    bool applySettings();
    // Bytes the system holds for the line that the port has not read yet; kUnknownHeld where the
    // system cannot say, and the emptying then flushes them unseen.
    static constexpr qint64 kUnknownHeld = -1;
    qint64 heldBySystem() const;
    bool refuse(const QString &reason);

    QSerialPort *port_;
    QMap<CommPort, QString> devices_;
    QString openedPath_;
    bool opening_ = false;
    // The first error the port raised during the current open.
    QSerialPort::SerialPortError openFault_ = QSerialPort::NoError;
    bool lost_ = false;
    QString error_;
};
