#include "commandline.h"
#include "readersim.h"
#include "tovek1.h"

#include <QApplication>
#include <QTextStream>
#include <memory>

namespace {
constexpr int kUsageError = 2;
constexpr int kFailure = 1;
} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    CommandLine commandLine;
    const CommandLine::Action action = commandLine.parse(arguments);
    if (action != CommandLine::Action::Run) {
        // No window, so no display needed: a core application gives the help its program name.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zem-cardtest"));
        QCoreApplication::setApplicationVersion(QStringLiteral(ZEM_VERSION));
        QTextStream out(stdout);
        QTextStream err(stderr);
        switch (action) {
        case CommandLine::Action::Help:
            out << commandLine.helpText();
            return 0;
        case CommandLine::Action::Version:
            out << "zem-cardtest " << ZEM_VERSION << "\n";
            return 0;
        default:
            err << "zem-cardtest: " << commandLine.errorText() << "\n"
                << "Try 'zem-cardtest --help'.\n";
            return kUsageError;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem-cardtest"));
    QApplication::setApplicationVersion(QStringLiteral(ZEM_VERSION));

    QString port1 = commandLine.port1();
    std::unique_ptr<ReaderSim> sim;
    if (commandLine.simulate()) {
        sim = std::make_unique<ReaderSim>();
        std::string error;
        if (!sim->start(&error)) {
            QTextStream(stderr) << "zem-cardtest: cannot start the reader emulator: "
                                << QString::fromStdString(error) << "\n";
            return kFailure;
        }
        port1 = QString::fromStdString(sim->devicePath());
    }

    TOVEK1 window(port1, commandLine.port2());
    window.show();
    return app.exec();
}
