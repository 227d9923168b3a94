/*
 * Runs the emulator as a child process and talks to it over the serial line whose path it prints.
 * The constructor only launches it; connect() has to succeed before send(), collect() or
 * exchange() has an open port to work on. stop() closes the port and signals the process, and the
 * destructor kills one that is still running.
 */
#include "simprogram.h"

#include "expectedexit.h"
#include "lineport.h"

#include <QElapsedTimer>
#include <sys/types.h>

namespace {

constexpr char kGood = '\x05';

int msec(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

} // namespace

SimProgram::SimProgram(const QStringList &arguments, const QStringList &runAs,
                       const std::function<void()> &childSetup)
{
    // Has to be set before start(), since it runs in the child just before the program is
    // executed.
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    // With runAs given, its first word is the program started, and the emulator's path is one of
    // its arguments.
    const QStringList line = runAs + QStringList{QStringLiteral(ZEM_READER_SIM_PATH)} + arguments;
    process.start(line.first(), line.mid(1));
}

SimProgram::~SimProgram()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(msec(kProcessTimeout));
    }
}

bool SimProgram::connect()
{
    notConnected_.clear();
    if (!process.waitForStarted(msec(kProcessTimeout)))
        return notConnected(
            QStringLiteral("the emulator did not start: %1").arg(process.errorString()));
    QElapsedTimer clock;
    clock.start();
    // The time left is worked out anew each round, so output without a line end cannot stretch the
    // wait beyond kProcessTimeout.
    while (!process.canReadLine()) {
        const qint64 left = kProcessTimeout.count() - clock.elapsed();
        if (process.state() == QProcess::NotRunning)
            return notConnected(QStringLiteral("the emulator ended (status %1) before it printed "
                                               "its line")
                                    .arg(process.exitCode()));
        if (left <= 0 || !process.waitForReadyRead(static_cast<int>(left))) {
            // The emulator's end also breaks off the wait. Another round takes a line that came
            // just before it, or else reports the exit status rather than a timeout.
            if (process.state() == QProcess::NotRunning)
                continue;
            return notConnected(QStringLiteral("the emulator printed no line within %1 ms")
                                    .arg(kProcessTimeout.count()));
        }
    }
    const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
    path = line;
    if (!path.startsWith(QLatin1String("/")))
        return notConnected(
            QStringLiteral("the emulator's first line is no path: \"%1\"").arg(line));
    port.setPortName(LinePort::ownName(nameFolder_, path));
    if (!port.open(QIODevice::ReadWrite))
        return notConnected(
            QStringLiteral("cannot open the emulator's line %1: %2").arg(path, port.errorString()));
    return true;
}

bool SimProgram::notConnected(const QString &why)
{
    notConnected_ = why;
    return false;
}

QString SimProgram::whyNotConnected()
{
    const QString stderrText = errors();
    return stderrText.isEmpty()
               ? notConnected_
               : notConnected_ + QStringLiteral("; it wrote on stderr: ") + stderrText;
}

void SimProgram::send(const QByteArray &bytes)
{
    port.write(bytes);
    port.waitForBytesWritten(msec(kReplyTimeout));
}

QByteArray SimProgram::collect(int length, std::chrono::milliseconds timeout)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    auto done = [&] {
        return length > 0 ? reply.size() >= length : reply.endsWith('\r');
    };
    while (!done()) {
        const qint64 left = timeout.count() - clock.elapsed();
        // What came already is taken before waiting for more.
        if (port.bytesAvailable() == 0 &&
            (left <= 0 || !port.waitForReadyRead(static_cast<int>(left))))
            break;
        // Asks only for what is still missing: with length 4 and 3 bytes in hand it reads 1, and
        // any more stay in the port.
        reply += length > 0 ? port.read(length - reply.size()) : port.readAll();
    }
    return reply;
}

QByteArray SimProgram::exchange(const QByteArray &command, int length)
{
    send(command);
    return collect(length);
}

bool SimProgram::stop(int signalNumber)
{
    port.close();
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    return process.waitForFinished(msec(kProcessTimeout));
}

bool SimProgram::stopCleanly()
{
    // The wait comes first, as the exit status and code mean something only once the process has
    // ended. Being killed by the signal counts as a crash exit, so the emulator has to handle
    // SIGINT and return by itself.
    return stop(SIGINT) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == ExpectedExit::kSuccess;
}

QString SimProgram::errors()
{
    // Each read hands over only what is new, so it is added to what earlier calls took.
    errors_ += QString::fromLocal8Bit(process.readAllStandardError());
    return errors_;
}

QByteArray SimProgram::goodRead(char data)
{
    return QByteArray(1, kGood) + data;
}

QByteArray SimProgram::writeCommand(char letter, int address, char data)
{
    // Letter W, address 7 and data x give "W0007x" and a CR. An address of more than four digits
    // is not cut, and makes the command longer.
    return letter + QByteArray::number(address).rightJustified(kAddressDigits, '0') + data + '\r';
}
