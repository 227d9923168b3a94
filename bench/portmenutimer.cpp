// zem-bench-portmenu: the main window as the program makes it, with ten serial ports to list.
// Times a right-click on "Comm Port 1" until its menu of ports is built and shown, as many times
// as ZEM_BENCH_RUNS says (one more for the first, cold, menu), and the system's own port list for
// comparison. Prints one line per figure: "menu <ms>", "system <ms>", "present <ms>", then "done".

#include "commport.h"
#include "mainwindow.h"
#include "portchooser.h"
#include "serialports.h"
#include "timerfigure.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSerialPortInfo>
#include <cstdio>

namespace {

constexpr int kPorts = 10;
constexpr int kAdapters = 5;

// As a machine with a few USB adapters and a row of plain ports reports them.
QList<SerialPorts::Port> tenPorts()
{
    QList<SerialPorts::Port> ports;
    for (int i = 0; i < kPorts; ++i) {
        if (i < kAdapters) {
            const QString serial = QStringLiteral("A10K%1").arg(i);
            ports.append({QStringLiteral("/dev/ttyUSB%1").arg(i),
                          QStringLiteral("FT232R USB UART"),
                          QStringLiteral("FTDI"),
                          serial,
                          {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_%1-if00-"
                                          "port0")
                               .arg(serial)}});
        } else {
            ports.append({QStringLiteral("/dev/ttyS%1").arg(i - kAdapters),
                          QString(),
                          QString(),
                          QString(),
                          {}});
        }
    }
    return ports;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));
    const int runs = qEnvironmentVariableIntValue("ZEM_BENCH_RUNS");

    MainWindow window(CommPorts::defaultDevice(CommPort::One),
                      CommPorts::defaultDevice(CommPort::Two));
    window.setPortSource([] { return tenPorts(); });
    window.show();
    QApplication::processEvents();
    auto *label = window.findChild<QLabel *>(QStringLiteral("Label1"));
    if (!label)
        return 1;

    QElapsedTimer clock;
    for (int i = 0; i <= runs; ++i) {
        const QPoint inside = label->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, label->mapToGlobal(inside));
        clock.start();
        QApplication::sendEvent(label, &event);
        QMenu *menu = PortChooser::shownMenu();
        const qint64 ns = clock.nsecsElapsed();
        if (!menu || menu->actions().size() < kPorts)
            return 1;
        printTimerFigure(i == 0 ? "cold" : "menu", ns);
        menu->close();
        QApplication::processEvents();
    }
    // The first of the system's lists fills its file cache: a warm-up, not printed.
    for (int i = 0; i <= runs; ++i) {
        clock.start();
        const qsizetype system = QSerialPortInfo::availablePorts().size();
        const qint64 systemNs = clock.nsecsElapsed();
        clock.start();
        const qsizetype present = SerialPorts::present().size();
        const qint64 presentNs = clock.nsecsElapsed();
        if (system != present)
            return 1;
        if (i == 0)
            continue;
        printTimerFigure("system", systemNs);
        printTimerFigure("present", presentNs);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
