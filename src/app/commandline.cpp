#include "commandline.h"

namespace {
constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
} // namespace

CommandLine::CommandLine()
    : port1_(QStringLiteral("port1"),
             QStringLiteral("Device behind \"Comm Port 1\" (default %1).").arg(defaultPort(kPort1)),
             QStringLiteral("DEVICE"), defaultPort(kPort1)),
      port2_(QStringLiteral("port2"),
             QStringLiteral("Device behind \"Comm Port 2\" (default %1).").arg(defaultPort(kPort2)),
             QStringLiteral("DEVICE"), defaultPort(kPort2)),
      simulate_(QStringLiteral("simulate"),
                QStringLiteral("Put the built-in reader emulator behind \"Comm Port 1\".")),
      help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
      version_(QStringLiteral("version"), QStringLiteral("Show the version."))
{
    parser_.setApplicationDescription(
        QStringLiteral("Test program for a smart-card reader/writer on a serial line."));
    parser_.addOption(port1_);
    parser_.addOption(port2_);
    parser_.addOption(simulate_);
    parser_.addOption(help_);
    parser_.addOption(version_);
}

CommandLine::Action CommandLine::parse(const QStringList &arguments)
{
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
        return Action::Error;
    }
    if (!parser_.positionalArguments().isEmpty()) {
        error_ =
            QStringLiteral("Unexpected argument '%1'.").arg(parser_.positionalArguments().first());
        return Action::Error;
    }
    if (parser_.isSet(help_))
        return Action::Help;
    if (parser_.isSet(version_))
        return Action::Version;
    for (const QCommandLineOption *option : {&port1_, &port2_}) {
        if (parser_.isSet(*option) && parser_.value(*option).isEmpty()) {
            error_ = QStringLiteral("Option '%1' needs a device.").arg(option->names().first());
            return Action::Error;
        }
    }
    return Action::Run;
}

QString CommandLine::port1() const
{
    return parser_.value(port1_);
}

QString CommandLine::port2() const
{
    return parser_.value(port2_);
}

bool CommandLine::simulate() const
{
    return parser_.isSet(simulate_);
}

QString CommandLine::errorText() const
{
    return error_;
}

QString CommandLine::helpText() const
{
    return parser_.helpText();
}

QString CommandLine::defaultPort(int commPort)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(commPort);
#else
    return QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
#endif
}
