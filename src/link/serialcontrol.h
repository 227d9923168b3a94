#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <chrono>

// The serial control of the main window: a thin layer over QSerialPort with just the properties
// the program uses. Port numbers 1 and 2 name devices given at start-up, opened by path.
class SerialControl : public QObject
{
    Q_OBJECT

public:
    // No reply is longer than 256 characters and the buffer is emptied before every command, so
    // only a reader that floods the line ever fills the receive buffer up to this.
    static constexpr qint64 kReceiveLimit = 64 * 1024;

    explicit SerialControl(QObject *parent = nullptr);
    ~SerialControl() override;

    // The device behind port number 1 or 2 (a path such as /dev/ttyS0, or COM1).
    void setPortDevice(int commPort, const QString &device);
    QString portDevice(int commPort) const;

    void setCommPort(int commPort);
    int commPort() const;

    // Line settings as "baud,parity,data bits,stop bits", for example "9600,N,8,1".
    // Returns false and keeps the old settings when the text is not of that form.
    bool setSettings(const QString &settings);
    QString settings() const;

    void setInputLen(int inputLen);
    int inputLen() const;

    // Opening returns false when the port cannot be opened; openError() then says why.
    bool setPortOpen(bool open);
    bool portOpen() const;
    QString openError() const;

    // Characters received and not yet read; setting it to 0 empties the receive buffer and what
    // the system holds for the line, so the next reply starts clean.
    int inBufferCount() const;
    void setInBufferCount(int count);

    // Sends the bytes in order.
    void setOutput(const QByteArray &bytes);

    // Removes and returns up to inputLen() waiting bytes.
    QByteArray input();

    // True from the moment the device failed while open (unplugged, line closed) until the
    // next successful open.
    bool isLineLost() const;

signals:
    // Once per open, when the device fails while the port is open.
    void lineLost();
    // Bytes setOutput handed to the line, for a trace of the exchange.
    void outputSent(const QByteArray &bytes);

private:
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void dropLine();
    bool applySettings();
    static constexpr int kNoDescriptor = -1;
    // What a look at the device before the open found: why the port cannot be opened (empty when
    // nothing was found), and otherwise the look's descriptor, to be closed once the port is open.
    struct FirstLook
    {
        QString refusal;
        int descriptor = kNoDescriptor;
    };
    FirstLook lookBeforeOpen(const QString &device, const QString &path) const;
    QString describeOpenFailure(QSerialPort::SerialPortError error, const QString &device) const;
    QString noDeviceText(const QString &device) const;
    QString inUseText(const QString &device) const;
    QString notSerialText(const QString &device) const;

    QSerialPort port_;
    QMap<int, QString> devices_;
    int commPort_ = 1;
    QString settings_;
    qint32 baudRate_ = 9600;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits_ = QSerialPort::Data8;
    QSerialPort::StopBits stopBits_ = QSerialPort::OneStop;
    int inputLen_ = 0;
    bool opening_ = false;
    // The first error the port raised during the current open.
    QSerialPort::SerialPortError openFault_ = QSerialPort::NoError;
    bool lost_ = false;
    QString openError_;
};
