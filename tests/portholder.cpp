// Holds a serial device open the way another serial program would, until it is killed or its
// standard input closes. Prints "held" once the device is held.
//   portholder DEVICE           through QSerialPort: exclusive mode and a lock file
//   portholder --flock DEVICE   as terminal programs do (picocom, tio): flock() on the device;
//                               prints "busy" and exits with 3 when someone else holds it

#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTextStream>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kUsage = 2;
constexpr int kCannotOpen = 1;
constexpr int kBusy = 3;

int usage()
{
    QTextStream(stderr) << "usage: portholder [--flock] DEVICE\n";
    return kUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool byFlock = !arguments.isEmpty() && arguments.first() == QLatin1String("--flock");
    if (arguments.size() != (byFlock ? 2 : 1))
        return usage();
    const QString device = arguments.last();

    QSerialPort port;
    int descriptor = -1;
    if (byFlock) {
        descriptor = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0) {
            QTextStream(stderr) << "portholder: " << device << ": " << ::strerror(errno) << "\n";
            return kCannotOpen;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            QTextStream(stdout) << "busy" << Qt::endl;
            return kBusy;
        }
    } else {
        port.setPortName(device);
        if (!port.open(QIODevice::ReadWrite)) {
            QTextStream(stderr) << "portholder: " << port.errorString() << "\n";
            return kCannotOpen;
        }
    }
    QTextStream(stdout) << "held" << Qt::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    const int status = app.exec();
    if (descriptor >= 0)
        ::close(descriptor);
    return status;
}
