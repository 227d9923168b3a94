// zem-bench-window: starts like zem-cardtest with no options (a widget application, the main
// window on the default ports, shown, then the event loop) and tells the bench when the window
// got its show event and its first paint.

#include "commandline.h"
#include "showwatcher.h"
#include "tovek1.h"

#include <QApplication>

namespace {
constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));

    TOVEK1 window(CommandLine::defaultPort(kPort1), CommandLine::defaultPort(kPort2));
    ShowWatcher watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
