// zem-bench-window: starts like zem-cardtest with no options (a widget application, the main
// window on the default ports, shown, then the event loop) and tells the bench when the window
// got its show event and its first paint.

#include "commport.h"
#include "mainwindow.h"
#include "showwatcher.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));

    MainWindow window(CommPorts::defaultDevice(CommPort::One),
                      CommPorts::defaultDevice(CommPort::Two));
    ShowWatcher watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
