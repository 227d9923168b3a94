#include "serialcontrol.h"

#include "portlockfiles.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/major.h>
#include <linux/vt.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Long enough for a few commands to leave at the reader's line speed; a line that takes
// longer is stuck, and the close goes ahead.
constexpr std::chrono::milliseconds kDrainTimeout{1000};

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

// Terminals that a user may name by mistake and that are no line to a reader, told by their
// device numbers before anything is opened: what is written there would land on a screen.
enum class ScreenTerminal { None, OwnTerminal, Console };

#ifdef Q_OS_LINUX
// The minors of TTYAUX_MAJOR: /dev/tty stands for whichever terminal the program runs in.
constexpr unsigned kOwnTerminalMinor = 0;
constexpr unsigned kConsoleMinor = 1;
// /dev/ptmx, which hands out a new pseudo-terminal on every open.
constexpr unsigned kPseudoTerminalMultiplexerMinor = 2;
#endif

ScreenTerminal screenTerminal(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat status = {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return ScreenTerminal::None;
    const unsigned kind = major(status.st_rdev);
    const unsigned number = minor(status.st_rdev);
    if (kind == TTYAUX_MAJOR && number == kOwnTerminalMinor)
        return ScreenTerminal::OwnTerminal;
    if (kind == TTYAUX_MAJOR && number == kConsoleMinor)
        return ScreenTerminal::Console;
    // The virtual consoles, /dev/tty0 to /dev/tty63, share their major with the serial ports
    // /dev/ttyS0 and on, which come after them.
    if (kind == TTY_MAJOR && number <= MAX_NR_CONSOLES)
        return ScreenTerminal::Console;
#else
    Q_UNUSED(device);
#endif
    return ScreenTerminal::None;
}

bool isPseudoTerminalMultiplexer(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat status = {};
    return ::stat(QFile::encodeName(device).constData(), &status) == 0 && S_ISCHR(status.st_mode) &&
           major(status.st_rdev) == TTYAUX_MAJOR &&
           minor(status.st_rdev) == kPseudoTerminalMultiplexerMinor;
#else
    Q_UNUSED(device);
    return false;
#endif
}

// The terminal the program runs in under its own name (/dev/pts/3): its controlling terminal, or
// the terminal on one of its standard streams. A pseudo-terminal that is nobody's terminal, as
// the emulator's, is a line like any other.
bool isOwnTerminal(int descriptor)
{
    // Answered only for the calling process's own controlling terminal.
    if (::tcgetsid(descriptor) != -1)
        return true;
    struct stat port = {};
    if (::fstat(descriptor, &port) != 0)
        return false;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat status = {};
        if (::isatty(stream) && ::fstat(stream, &status) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == port.st_rdev)
            return true;
    }
    return false;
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
    connect(&port_, &QSerialPort::readyRead, this, &SerialControl::bytesArrived);
    // Once the receive buffer is full the port stops reading: the newest bytes wait in the
    // system's buffers for the line (a real port's driver drops what no longer fits there)
    // instead of costing the processor to be read and thrown away.
    port_.setReadBufferSize(kReceiveLimit);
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
    if (!port_.isOpen())
        return;
    // Bytes written just before the close are still in Qt's buffer; let them go first.
    if (port_.bytesToWrite() > 0 && !lost_)
        port_.waitForBytesWritten(static_cast<int>(kDrainTimeout.count()));
    port_.close();
}

OpenResult SerialControl::open(CommPort port)
{
    if (port_.isOpen())
        return OpenResult::failure(tr("The port is already open."));
    const QString device = this->device(port);
    if (device.isEmpty())
        return OpenResult::failure(tr("No device is set for %1.").arg(CommPorts::name(port)));

    // Resolve links, so that a /dev/serial/by-id name and the device it points to share one lock.
    const QFileInfo info(device);
    const QString path = info.exists() ? info.canonicalFilePath() : device;
    port_.setPortName(path);

#ifdef Q_OS_UNIX
    const FirstLook look = lookBeforeOpen(device, path);
    if (!look.refusal.isEmpty())
        return OpenResult::failure(look.refusal);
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
        if (port_.isOpen())
            port_.close();
        port_.clearError();
        return OpenResult::failure(refusal);
    }

    // A fresh open must not hand out bytes that arrived while the port was closed.
    port_.clear(QSerialPort::Input);
    lost_ = false;
    openedPath_ = path;
    return OpenResult::success();
}

bool SerialControl::isOpen() const
{
    return port_.isOpen();
}

SerialControl::LineSettings SerialControl::settings() const
{
    return {port_.baudRate(), port_.dataBits(), port_.parity(), port_.stopBits(),
            port_.flowControl()};
}

qint64 SerialControl::bytesWaiting() const
{
    return port_.isOpen() ? port_.bytesAvailable() : 0;
}

QByteArray SerialControl::clearInput()
{
    if (!port_.isOpen())
        return QByteArray();
    QByteArray emptied = port_.readAll();
    // What the system holds is read in too, not flushed: a flush would drop unseen whatever came
    // between a look and it. Nothing held (the usual case) costs one look.
    qint64 held = heldBySystem();
    while (held > 0 && emptied.size() < kReceiveLimit && port_.waitForReadyRead(0)) {
        emptied += port_.readAll();
        held = heldBySystem();
    }
    // A line that floods faster than it is read, or a system that cannot say what it holds.
    if (held != 0)
        port_.clear(QSerialPort::Input);
    emptied.squeeze();
    // A full buffer had stopped the reading, and emptying it does not start it again: setting
    // the size does.
    port_.setReadBufferSize(kReceiveLimit);
    return emptied;
}

qint64 SerialControl::heldBySystem() const
{
#ifdef Q_OS_UNIX
    int held = 0;
    if (::ioctl(port_.handle(), FIONREAD, &held) == 0)
        return held;
#endif
    return kUnknownHeld;
}

bool SerialControl::send(const QByteArray &bytes)
{
    if (!port_.isOpen() || lost_)
        return false;
    if (port_.write(bytes) != bytes.size()) {
        loseLine();
        return false;
    }
    // Hand the bytes to the system now rather than on the next pass of the event loop, with a
    // wait of no time at all: nothing here may wait for the bytes to reach the wire, or a hung
    // adapter would hang the window with it. Whether they are already out does not matter:
    // what the system does not take now goes on the next pass, and a line that fails says so
    // through errorOccurred.
    static_cast<void>(port_.waitForBytesWritten(0));
    emit sent(bytes);
    return true;
}

QByteArray SerialControl::take(qint64 most)
{
    if (!port_.isOpen())
        return QByteArray();
    // A read of a few bytes may hand back the whole block the port read them into, thousands of
    // bytes; what is taken is kept (by a reply, by the line window's history), so it gets a
    // buffer of its own, no larger than the bytes.
    QByteArray bytes = port_.read(most);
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
    return port_.setBaudRate(wanted.baudRate) && port_.setDataBits(wanted.dataBits) &&
           port_.setParity(wanted.parity) && port_.setStopBits(wanted.stopBits) &&
           port_.setFlowControl(wanted.flowControl);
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
    if (!port_.isOpen() || lost_)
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
    switch (screenTerminal(device)) {
    case ScreenTerminal::OwnTerminal:
        look.refusal = ownTerminalText(device);
        return look;
    case ScreenTerminal::Console:
        look.refusal = consoleText(device);
        return look;
    case ScreenTerminal::None:
        break;
    }
    // Opening the multiplexer makes a new pseudo-terminal that nobody is at the other end of.
    if (isPseudoTerminalMultiplexer(device)) {
        look.refusal = notSerialText(device);
        return look;
    }
    // What would be written there lands on another program's screen, a shell's as a rule.
    if (const std::optional<pid_t> process = PortLockFiles::otherSessionOn(path)) {
        look.refusal = otherTerminalText(device, *process);
        return look;
    }

    // QSerialPort honours only lock files of its own form: the ten-column, bare or binary number
    // that older programs write it takes for stale and removes, and would open the port under the
    // program that holds it. And it opens whatever stands under its lock's name to read it, which
    // waits for ever on a FIFO, past every stop. So every lock path is looked at first, by
    // descriptors that cannot wait, and before any descriptor of ours is on the line, so that a
    // holder's line is not touched at all.
    const PortLockFiles::Finding lock = PortLockFiles::look(path);
    if (lock.verdict != PortLockFiles::Finding::Verdict::Free) {
        look.refusal = lockFileText(device, lock);
        return look;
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
    else if (isOwnTerminal(descriptor))
        look.refusal = ownTerminalText(device);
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

QString SerialControl::inUseText(const QString &device, pid_t holder) const
{
    const QString program = PortLockFiles::programName(holder);
    const QString process = program.isEmpty()
                                ? QString::number(holder)
                                : QStringLiteral("%1, %2").arg(QString::number(holder), program);
    return tr("%1 is in use by another program (process %2). Close that program and try again.")
        .arg(device, process);
}

QString SerialControl::lockFileText(const QString &device, const PortLockFiles::Finding &lock) const
{
    using Verdict = PortLockFiles::Finding::Verdict;
    const bool folder = lock.node == PortLockFiles::Node::Folder && lock.linkTarget.isEmpty();
    const QString removal =
        (folder ? QStringLiteral("rm -r %1") : QStringLiteral("rm %1")).arg(lock.path);
    const QString howToRemove = lock.removable
                                    ? tr("Remove it (%1) and try again.").arg(removal)
                                    : tr("Only its owner or root can remove it (%1).").arg(removal);
    switch (lock.verdict) {
    case Verdict::Free:
        break;
    case Verdict::Held:
        return inUseText(device, lock.holder);
    case Verdict::NotAFile:
        return tr("%1 cannot be locked: its lock file %2 is %3, and no program can lock the port "
                  "while it is there. %4")
            .arg(device, lock.path, lockNodeText(lock), howToRemove);
    case Verdict::NoNumber:
        return tr("%1 cannot be locked: its lock file %2 cannot be read as a process number, so "
                  "it names no program that holds the port. %3")
            .arg(device, lock.path, howToRemove);
    case Verdict::StaleKept:
        return tr("%1 cannot be locked: the lock file %2 names no running program; only its "
                  "owner or root can remove it (%3).")
            .arg(device, lock.path, removal);
    }
    return inUseText(device);
}

QString SerialControl::lockNodeText(const PortLockFiles::Finding &lock) const
{
    using Node = PortLockFiles::Node;
    QString what;
    switch (lock.node) {
    case Node::Missing:
        return tr("a link to %1, which does not exist").arg(lock.linkTarget);
    case Node::LinkLoop:
        return tr("a link in a loop of links");
    case Node::Fifo:
        what = tr("a FIFO");
        break;
    case Node::CharacterDevice:
    case Node::BlockDevice:
        what = tr("a device");
        break;
    case Node::Socket:
        what = tr("a socket");
        break;
    case Node::Folder:
        what = tr("a folder");
        break;
    case Node::Other:
        what = tr("something other than a file");
        break;
    }
    return lock.linkTarget.isEmpty() ? what : tr("a link to %1, %2").arg(lock.linkTarget, what);
}

QString SerialControl::otherTerminalText(const QString &device, pid_t process) const
{
    const QString program = PortLockFiles::programName(process);
    const QString holder = program.isEmpty()
                               ? tr("process %1").arg(process)
                               : tr("%1, process %2").arg(program, QString::number(process));
    return tr("%1 is the terminal of another program (%2), not a serial line to a reader. Check "
              "the device name.")
        .arg(device, holder);
}

QString SerialControl::notSerialText(const QString &device) const
{
    return tr("%1 is not a serial port. Check the device name.").arg(device);
}

QString SerialControl::ownTerminalText(const QString &device) const
{
    return tr("%1 is the terminal this program runs in, not a serial line to a reader. Check the "
              "device name.")
        .arg(device);
}

QString SerialControl::consoleText(const QString &device) const
{
    return tr("%1 is the console or a virtual console, not a serial line to a reader. Serial "
              "ports are named like /dev/ttyS0 or /dev/ttyUSB0.")
        .arg(device);
}

void SerialControl::dropLine()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}
