#include "serialcontrol.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Long enough for a few commands to leave at the slowest line speed we set; a line that takes
// longer is stuck, and the close goes ahead.
constexpr std::chrono::milliseconds kDrainTimeout{1000};

struct ParityCode
{
    QChar code;
    QSerialPort::Parity parity;
};

constexpr ParityCode kParities[] = {
    {QChar('N'), QSerialPort::NoParity},    {QChar('E'), QSerialPort::EvenParity},
    {QChar('O'), QSerialPort::OddParity},   {QChar('M'), QSerialPort::MarkParity},
    {QChar('S'), QSerialPort::SpaceParity},
};

struct StopBitsCode
{
    const char *code;
    QSerialPort::StopBits stopBits;
};

constexpr StopBitsCode kStopBits[] = {
    {"1", QSerialPort::OneStop},
    {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
};

constexpr int kMinDataBits = 5;
constexpr int kMaxDataBits = 8;
constexpr int kSettingsFields = 4;

#ifdef Q_OS_UNIX
// What the path names, before anything is opened: a FIFO would hang an open, and nothing that is
// not a character device can be a serial port.
enum class PathKind { CharacterDevice, Missing, LinkLoop, NotADevice, Unknown };

PathKind pathKind(const QString &device)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PathKind::Missing;
        if (errno == ELOOP)
            return PathKind::LinkLoop;
        return PathKind::Unknown; // the open says why
    }
    return S_ISCHR(status.st_mode) ? PathKind::CharacterDevice : PathKind::NotADevice;
}

// Terminal programs (picocom, tio, minicom) claim a port with flock() on it. A failed attempt
// means one of them has it; any other failure (locks not supported) leaves the port to the open.
bool lockedByAnother(int descriptor)
{
    return ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
#endif

} // namespace

SerialControl::SerialControl(QObject *parent) : QObject(parent), port_(this)
{
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialControl::onErrorOccurred);
    // Once the receive buffer is full the port stops reading: the newest bytes wait in the
    // system's buffers for the line (a real port's driver drops what no longer fits there)
    // instead of costing the processor to be read and thrown away.
    port_.setReadBufferSize(kReceiveLimit);
}

SerialControl::~SerialControl()
{
    setPortOpen(false);
}

void SerialControl::setPortDevice(int commPort, const QString &device)
{
    devices_.insert(commPort, device);
}

QString SerialControl::portDevice(int commPort) const
{
    return devices_.value(commPort);
}

void SerialControl::setCommPort(int commPort)
{
    commPort_ = commPort;
}

int SerialControl::commPort() const
{
    return commPort_;
}

bool SerialControl::setSettings(const QString &settings)
{
    const QStringList fields = settings.split(QChar(','));
    if (fields.size() != kSettingsFields)
        return false;

    bool ok = false;
    const qint32 baud = fields.at(0).trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        return false;

    const QString parityText = fields.at(1).trimmed().toUpper();
    const ParityCode *parity = nullptr;
    for (const ParityCode &candidate : kParities) {
        if (parityText.size() == 1 && parityText.at(0) == candidate.code)
            parity = &candidate;
    }
    if (!parity)
        return false;

    const int dataBits = fields.at(2).trimmed().toInt(&ok);
    if (!ok || dataBits < kMinDataBits || dataBits > kMaxDataBits)
        return false;

    const QString stopText = fields.at(3).trimmed();
    const StopBitsCode *stop = nullptr;
    for (const StopBitsCode &candidate : kStopBits) {
        if (stopText == QLatin1String(candidate.code))
            stop = &candidate;
    }
    if (!stop)
        return false;

    settings_ = settings;
    baudRate_ = baud;
    parity_ = parity->parity;
    dataBits_ = static_cast<QSerialPort::DataBits>(dataBits);
    stopBits_ = stop->stopBits;
    if (port_.isOpen())
        applySettings();
    return true;
}

QString SerialControl::settings() const
{
    return settings_;
}

void SerialControl::setInputLen(int inputLen)
{
    inputLen_ = inputLen;
}

int SerialControl::inputLen() const
{
    return inputLen_;
}

bool SerialControl::setPortOpen(bool open)
{
    if (!open) {
        if (port_.isOpen()) {
            // Bytes written just before the close are still in Qt's buffer; let them go first.
            if (port_.bytesToWrite() > 0 && !lost_)
                port_.waitForBytesWritten(static_cast<int>(kDrainTimeout.count()));
            port_.close();
        }
        return true;
    }

    openError_.clear();
    if (port_.isOpen()) {
        openError_ = tr("The port is already open.");
        return false;
    }
    const QString device = portDevice(commPort_);
    if (device.isEmpty()) {
        openError_ = tr("No device is set for port %1.").arg(commPort_);
        return false;
    }

    // Resolve links, so that a /dev/serial/by-id name and the device it points to share one lock.
    const QFileInfo info(device);
    const QString path = info.exists() ? info.canonicalFilePath() : device;
    port_.setPortName(path);

#ifdef Q_OS_UNIX
    const FirstLook look = lookBeforeOpen(device, path);
    if (!look.refusal.isEmpty()) {
        openError_ = look.refusal;
        return false;
    }
#endif

    opening_ = true;
    openFault_ = QSerialPort::NoError;
    bool opened = port_.open(QIODevice::ReadWrite) && applySettings();
    opening_ = false;
    QString refusal;
    if (!opened)
        refusal = describeOpenFailure(
            openFault_ != QSerialPort::NoError ? openFault_ : port_.error(), device);
#ifdef Q_OS_UNIX
    // Held for as long as the port is open, so that those programs see it busy too; closing the
    // port's descriptor gives it back, even when we are killed.
    if (opened && lockedByAnother(static_cast<int>(port_.handle()))) {
        opened = false;
        refusal = inUseText(device);
    }
    if (look.descriptor != kNoDescriptor)
        ::close(look.descriptor);
#endif
    if (!opened) {
        openError_ = refusal;
        if (port_.isOpen())
            port_.close();
        port_.clearError();
        return false;
    }

    // A fresh open must not hand out bytes that arrived while the port was closed.
    port_.clear(QSerialPort::Input);
    lost_ = false;
    return true;
}

bool SerialControl::portOpen() const
{
    return port_.isOpen();
}

QString SerialControl::openError() const
{
    return openError_;
}

int SerialControl::inBufferCount() const
{
    return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

void SerialControl::setInBufferCount(int count)
{
    if (count != 0 || !port_.isOpen())
        return;
    port_.clear(QSerialPort::Input);
    // A full buffer had stopped the reading, and emptying it does not start it again: setting
    // the size does.
    port_.setReadBufferSize(kReceiveLimit);
}

void SerialControl::setOutput(const QByteArray &bytes)
{
    if (!port_.isOpen() || lost_)
        return;
    port_.write(bytes);
    // Hand the bytes to the system now rather than on the next pass of the event loop. Not
    // flush(): it waits in tcdrain() until the bytes are on the wire, and a hung adapter would
    // hang the window with it.
    port_.waitForBytesWritten(0);
    emit outputSent(bytes);
}

QByteArray SerialControl::input()
{
    if (!port_.isOpen())
        return QByteArray();
    return port_.read(inputLen_ > 0 ? inputLen_ : port_.bytesAvailable());
}

bool SerialControl::isLineLost() const
{
    return lost_;
}

bool SerialControl::applySettings()
{
    return port_.setBaudRate(baudRate_) && port_.setDataBits(dataBits_) &&
           port_.setParity(parity_) && port_.setStopBits(stopBits_) &&
           port_.setFlowControl(QSerialPort::NoFlowControl);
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
        port_.clearError();
        return;
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        if (opening_)
            return; // setPortOpen reports these itself
        break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
    default:
        break;
    }
    if (opening_ || !port_.isOpen() || lost_)
        return;

    // The device went away. Qt keeps raising the error for as long as the port stays open, so
    // close it once, from the event loop rather than from inside QSerialPort's own handler.
    lost_ = true;
    QMetaObject::invokeMethod(this, &SerialControl::dropLine, Qt::QueuedConnection);
    emit lineLost();
}

#ifdef Q_OS_UNIX
SerialControl::FirstLook SerialControl::lookBeforeOpen(const QString &device,
                                                       const QString &path) const
{
    FirstLook look;
    switch (pathKind(device)) {
    case PathKind::Missing:
        look.refusal = noDeviceText(device);
        return look;
    case PathKind::LinkLoop:
        look.refusal = tr("%1 is a loop of links that never reaches a device. Check the links "
                          "and the device name.")
                           .arg(device);
        return look;
    case PathKind::NotADevice:
        look.refusal = notSerialText(device);
        return look;
    case PathKind::CharacterDevice:
    case PathKind::Unknown:
        break;
    }

    // A first look through a descriptor of our own, before QSerialPort puts its settings on the
    // line: a port another program holds is left exactly as that program set it. Without a look
    // (busy in exclusive mode, no permission) the open itself says why.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor == kNoDescriptor)
        return look;
    if (!::isatty(descriptor))
        look.refusal = notSerialText(device);
    else if (lockedByAnother(descriptor))
        look.refusal = inUseText(device);
    // The lock is taken again on the port's own descriptor, which it would refuse while this one
    // holds it. The look stays open until the port is, so that the line is not dropped and raised
    // again in between; a look that cannot let go of its lock is closed instead.
    if (look.refusal.isEmpty() && ::flock(descriptor, LOCK_UN) == 0)
        look.descriptor = descriptor;
    else
        ::close(descriptor);
    return look;
}
#endif

QString SerialControl::describeOpenFailure(QSerialPort::SerialPortError error,
                                           const QString &device) const
{
    const QFileInfo info(device);
    if (error == QSerialPort::DeviceNotFoundError || !info.exists())
        return noDeviceText(device);
    if (error == QSerialPort::PermissionError) {
        if (!info.isReadable() || !info.isWritable()) {
            return tr("Permission denied for %1. Serial devices belong to the dialout group: "
                      "add your user to it (sudo usermod -aG dialout $USER) and log in again.")
                .arg(device);
        }
        return inUseText(device);
    }
    // Raised when the device takes no line settings; the open clears it again on its way out.
    if (error == QSerialPort::UnsupportedOperationError)
        return notSerialText(device);
    return tr("%1: %2").arg(device, port_.errorString());
}

QString SerialControl::noDeviceText(const QString &device) const
{
    return tr("There is no device %1. Check the cable or adapter and the device name.").arg(device);
}

QString SerialControl::inUseText(const QString &device) const
{
    return tr("%1 is in use by another program. Close that program and try again.").arg(device);
}

QString SerialControl::notSerialText(const QString &device) const
{
    return tr("%1 is not a serial port. Check the device name.").arg(device);
}

void SerialControl::dropLine()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}
