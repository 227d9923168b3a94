#include "serialcontrol.h"

#include "portlook.h"
#include "portrefusals.h"

#include <QFileInfo>
#include <chrono>
#include <sys/ioctl.h>

namespace {

// Long enough for a few commands to leave at the reader's line speed; a line that takes
// longer is stuck, and the close goes ahead.
constexpr std::chrono::milliseconds kDrainTimeout{1000};

} // namespace

SerialControl::SerialControl(QObject *parent) : QObject(parent), port_(new QSerialPort(this))
{
    connect(port_, &QSerialPort::errorOccurred, this, &SerialControl::onErrorOccurred);
    connect(port_, &QSerialPort::readyRead, this, &SerialControl::bytesArrived);
    // Once the receive buffer is full the port stops reading: the newest bytes wait in the
    // system's buffers for the line (a real port's driver drops what no longer fits there)
    // instead of costing the processor to be read and thrown away.
    port_->setReadBufferSize(kReceiveLimit);
}

SerialControl::~SerialControl()
{
    close();
}

const SerialControl::LineSettings SerialControl::kReaderSettings = {
    QSerialPort::Baud9600, QSerialPort::Data8,         QSerialPort::NoParity,
    QSerialPort::OneStop,  QSerialPort::NoFlowControl,
};

bool SerialControl::LineSettings::operator==(const LineSettings &other) const
{
    return baudRate == other.baudRate && dataBits == other.dataBits && parity == other.parity &&
           stopBits == other.stopBits && flowControl == other.flowControl;
}

void SerialControl::setDevice(CommPort port, const QString &device)
{
    devices_.insert(port, device);
}

QString SerialControl::device(CommPort port) const
{
    return devices_.value(port);
}

void SerialControl::close()
{
    if (!port_->isOpen())
        return;
    // Bytes written just before the close are still in Qt's buffer; let them go first.
    if (port_->bytesToWrite() > 0 && !lost_)
        port_->waitForBytesWritten(static_cast<int>(kDrainTimeout.count()));
    port_->close();
}

bool SerialControl::refuse(const QString &reason)
{
    error_ = reason;
    return false;
}

bool SerialControl::open(CommPort port)
{
    error_.clear();
    if (port_->isOpen())
        return refuse(PortRefusals::alreadyOpen());
    const QString device = this->device(port);
    if (device.isEmpty())
        return refuse(PortRefusals::noDeviceSet(CommPorts::name(port)));

    // Resolve links, so that a /dev/serial/by-id name and the device it points to share one lock.
    const QFileInfo info(device);
    const QString path = info.exists() ? info.canonicalFilePath() : device;
    port_->setPortName(path);

    PortLook look;
    if (!look.look(device, path))
        return refuse(look.error());

    opening_ = true;
    openFault_ = QSerialPort::NoError;
    bool opened = port_->open(QIODevice::ReadWrite) && applySettings();
    opening_ = false;
    QString refusal;
    if (!opened)
        refusal = PortRefusals::openFailure(openFault_ != QSerialPort::NoError ? openFault_
                                                                               : port_->error(),
                                            device, port_->errorString());
    // Held for as long as the port is open, so that those programs see it busy too; closing the
    // port's descriptor gives it back, even when we are killed.
    if (opened && PortLook::lockedByAnother(static_cast<int>(port_->handle()))) {
        opened = false;
        refusal = PortRefusals::inUse(device);
    }
    look.release();
    if (!opened) {
        if (port_->isOpen())
            port_->close();
        port_->clearError();
        return refuse(refusal);
    }

    // A fresh open must not hand out bytes that arrived while the port was closed.
    port_->clear(QSerialPort::Input);
    lost_ = false;
    openedPath_ = path;
    return true;
}

bool SerialControl::isOpen() const
{
    return port_->isOpen();
}

SerialControl::LineSettings SerialControl::settings() const
{
    return {port_->baudRate(), port_->dataBits(), port_->parity(), port_->stopBits(),
            port_->flowControl()};
}

qint64 SerialControl::bytesWaiting() const
{
    return port_->isOpen() ? port_->bytesAvailable() : 0;
}

QByteArray SerialControl::clearInput()
{
    if (!port_->isOpen())
        return QByteArray();
    QByteArray emptied = port_->readAll();
    // What the system holds is read in too, not flushed: a flush would drop unseen whatever came
    // between a look and it. Nothing held (the usual case) costs one look.
    qint64 held = heldBySystem();
    while (held > 0 && emptied.size() < kReceiveLimit && port_->waitForReadyRead(0)) {
        emptied += port_->readAll();
        held = heldBySystem();
    }
    // A line that floods faster than it is read, or a system that cannot say what it holds.
    if (held != 0)
        port_->clear(QSerialPort::Input);
    emptied.squeeze();
    // A full buffer had stopped the reading, and emptying it does not start it again: setting
    // the size does.
    port_->setReadBufferSize(kReceiveLimit);
    return emptied;
}

qint64 SerialControl::heldBySystem() const
{
    int held = 0;
    if (::ioctl(port_->handle(), FIONREAD, &held) == 0)
        return held;
    return kUnknownHeld;
}

bool SerialControl::send(const QByteArray &bytes)
{
    if (!port_->isOpen() || lost_)
        return false;
    if (port_->write(bytes) != bytes.size()) {
        loseLine();
        return false;
    }
    // Hand the bytes to the system now rather than on the next pass of the event loop, with a
    // wait of no time at all: nothing here may wait for the bytes to reach the wire, or a hung
    // adapter would hang the window with it. Whether they are already out does not matter:
    // what the system does not take now goes on the next pass, and a line that fails says so
    // through errorOccurred.
    static_cast<void>(port_->waitForBytesWritten(0));
    emit sent(bytes);
    return true;
}

QByteArray SerialControl::take(qint64 most)
{
    if (!port_->isOpen())
        return QByteArray();
    // A read of a few bytes may hand back the whole block the port read them into, thousands of
    // bytes; what is taken is kept (by a reply, by the line window's history), so it gets a
    // buffer of its own, no larger than the bytes.
    QByteArray bytes = port_->read(most);
    bytes.squeeze();
    return bytes;
}

bool SerialControl::isLineLost() const
{
    return lost_;
}

bool SerialControl::applySettings()
{
    const LineSettings &wanted = kReaderSettings;
    return port_->setBaudRate(wanted.baudRate) && port_->setDataBits(wanted.dataBits) &&
           port_->setParity(wanted.parity) && port_->setStopBits(wanted.stopBits) &&
           port_->setFlowControl(wanted.flowControl);
}

void SerialControl::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (opening_ && openFault_ == QSerialPort::NoError)
        openFault_ = error; // the first fault is the reason; later ones follow from it
    switch (error) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
    case QSerialPort::UnsupportedOperationError:
        // Answers to one call, not a fault of the line: the call's caller deals with them.
        port_->clearError();
        return;
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        if (opening_)
            return; // open() reports these itself
        break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
    default:
        break;
    }
    if (opening_)
        return;
    loseLine();
}

void SerialControl::loseLine()
{
    if (!port_->isOpen() || lost_)
        return;
    // The device went away. Qt keeps raising the error for as long as the port stays open, so
    // close it once, from the event loop rather than from inside QSerialPort's own handler.
    lost_ = true;
    QMetaObject::invokeMethod(this, &SerialControl::dropLine, Qt::QueuedConnection);
    emit lineLost();
}

void SerialControl::dropLine()
{
    if (port_->isOpen())
        port_->close();
    port_->clearError();
}
