// Holds a serial device open the way another serial program would, until it is killed or its
// standard input closes. Prints "held" once the device is open.

#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTextStream>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: portholder DEVICE\n";
        return 2;
    }
    QSerialPort port;
    port.setPortName(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        QTextStream(stderr) << "portholder: " << port.errorString() << "\n";
        return 1;
    }
    QTextStream(stdout) << "held" << Qt::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
