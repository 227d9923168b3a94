#include "portlook.h"

#include "portlockfiles.h"
#include "portrefusals.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/major.h>
#include <linux/vt.h>
#include <sys/sysmacros.h>
#endif

namespace {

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

} // namespace

PortLook::~PortLook()
{
    release();
}

bool PortLook::lockedByAnother(int descriptor)
{
    return ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void PortLook::release()
{
    if (descriptor_ != kNoDescriptor)
        ::close(descriptor_);
    descriptor_ = kNoDescriptor;
}

bool PortLook::refuse(const QString &reason)
{
    error_ = reason;
    return false;
}

bool PortLook::look(const QString &device, const QString &path)
{
    release();
    error_.clear();
    return lookAtNode(device, path) && lookThroughDescriptor(device, path);
}

bool PortLook::lookAtNode(const QString &device, const QString &path)
{
    switch (pathKind(device)) {
    case PathKind::Missing:
        return refuse(PortRefusals::noDevice(device));
    case PathKind::LinkLoop:
        return refuse(PortRefusals::linkLoop(device));
    case PathKind::NotADevice:
        return refuse(PortRefusals::notSerial(device));
    case PathKind::CharacterDevice:
    case PathKind::Unknown:
        break;
    }
    switch (screenTerminal(device)) {
    case ScreenTerminal::OwnTerminal:
        return refuse(PortRefusals::ownTerminal(device));
    case ScreenTerminal::Console:
        return refuse(PortRefusals::console(device));
    case ScreenTerminal::None:
        break;
    }
    // Opening the multiplexer makes a new pseudo-terminal that nobody is at the other end of.
    if (isPseudoTerminalMultiplexer(device))
        return refuse(PortRefusals::notSerial(device));
    // What would be written there lands on another program's screen, a shell's as a rule.
    if (const std::optional<pid_t> process = PortLockFiles::otherSessionOn(path))
        return refuse(PortRefusals::otherTerminal(device, *process));

    // QSerialPort honours only lock files of its own form: the ten-column, bare or binary number
    // that older programs write it takes for stale and removes, and would open the port under the
    // program that holds it. And it opens whatever stands under its lock's name to read it, which
    // waits for ever on a FIFO, past every stop. So every lock path is looked at first, by
    // descriptors that cannot wait, and before any descriptor of ours is on the line, so that a
    // holder's line is not touched at all.
    const PortLockFiles::Finding lock = PortLockFiles::look(path);
    if (lock.verdict != PortLockFiles::Finding::Verdict::Free)
        return refuse(PortRefusals::lockFile(device, lock));
    return true;
}

bool PortLook::lookThroughDescriptor(const QString &device, const QString &path)
{
    // A first look through a descriptor of our own, before QSerialPort puts its settings on the
    // line: a port another program holds is left exactly as that program set it. Without a look
    // (busy in exclusive mode, no permission) the open itself says why.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor == kNoDescriptor)
        return true;
    QString refusal;
    if (!::isatty(descriptor))
        refusal = PortRefusals::notSerial(device);
    else if (isOwnTerminal(descriptor))
        refusal = PortRefusals::ownTerminal(device);
    else if (lockedByAnother(descriptor))
        refusal = PortRefusals::inUse(device);
    // The lock is taken again on the port's own descriptor, which it would refuse while this one
    // holds it. The look stays open until the port is, so that the line is not dropped and raised
    // again in between; a look that cannot let go of its lock is closed instead.
    if (refusal.isEmpty() && ::flock(descriptor, LOCK_UN) == 0)
        descriptor_ = descriptor;
    else
        ::close(descriptor);
    return refusal.isEmpty() || refuse(refusal);
}
