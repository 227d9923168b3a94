#include "commandline.h"

#include "helptext.h"

#include <QCoreApplication>

namespace {

const QString kDescription = QStringLiteral(
    "Test program for a smart-card reader/writer on a serial line.\n"
    "Without a command it opens its window; with one of --identify, --write, --read or --dump it "
    "runs that operation, prints the result and exits. --save-image, --load-image, "
    "--verify-image, --erase and --write-hex work on a range of a memory byte by byte, without "
    "a window; --check-reader checks the whole reader and times its replies.");
const QString kDataName = QStringLiteral("[DATA]");
const QString kDataDescription = QStringLiteral(
    "With --write: the characters to write (put -- before data that starts with a dash).");

// The memories' names as the help and the errors list them: "8bit, 16bit or eeprom".
QString deviceNameList()
{
    QStringList names;
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices())
        names << CommandSet::reader().name(entry.device);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The port the text gives by its number, as the operator writes it: "1" or "2".
std::optional<CommPort> portNumbered(const QString &text)
{
    for (const CommPort port : CommPorts::kAll) {
        if (text == QString::number(CommPorts::number(port)))
            return port;
    }
    return std::nullopt;
}

QString optionName(const QCommandLineOption &option)
{
    return option.names().constLast();
}

} // namespace

CommandLine::CommandLine()
    : port1_(QStringLiteral("port1"),
             QStringLiteral("Device behind \"Comm Port 1\" for this run (default: the one "
                            "chosen in the window, else %1).")
                 .arg(CommPorts::defaultDevice(CommPort::One)),
             QStringLiteral("DEVICE"), CommPorts::defaultDevice(CommPort::One)),
      port2_(QStringLiteral("port2"),
             QStringLiteral("Device behind \"Comm Port 2\" for this run (default: the one "
                            "chosen in the window, else %1).")
                 .arg(CommPorts::defaultDevice(CommPort::Two)),
             QStringLiteral("DEVICE"), CommPorts::defaultDevice(CommPort::Two)),
      simulate_(
          QStringLiteral("simulate"),
          QStringLiteral(
              "Put the built-in reader emulator behind \"Comm Port 1\" (instead of --port1).")),
      trace_(QStringLiteral("trace"),
             QStringLiteral("Write every command and reply on the line to stderr.")),
      traceFile_(QStringLiteral("trace-file"),
                 QStringLiteral("Write the trace to FILE instead of stderr."),
                 QStringLiteral("FILE")),
      traceAppend_(QStringLiteral("trace-append"),
                   QStringLiteral("With --trace-file: add the trace to the end of FILE instead of "
                                  "replacing what it holds.")),
      listPorts_(QStringLiteral("list-ports"),
                 QStringLiteral("List the serial ports the system reports, and exit.")),
      identify_(QStringLiteral("identify"),
                QStringLiteral("Without a window: ask the reader to identify itself.")),
      write_(QStringLiteral("write"),
             QStringLiteral("Without a window: write DATA from ADDRESS (0 to %1).")
                 .arg(CommandSet::kHighestWriteStart),
             QStringLiteral("ADDRESS")),
      read_(QStringLiteral("read"),
            QStringLiteral("Without a window: read %1 characters from ADDRESS (0 to %2).")
                .arg(CommandSet::kReadCount)
                .arg(CommandSet::kHighestReadStart),
            QStringLiteral("ADDRESS")),
      dump_(QStringLiteral("dump"),
            QStringLiteral("Without a window: dump the memory, print its first %1 characters.")
                .arg(CommandSet::kDumpShown)),
      port_(QStringLiteral("port"),
            QStringLiteral("With a command: use \"Comm Port\" N, 1 or 2 (default %1).")
                .arg(CommPorts::number(OperationRequest::kDefaultPort)),
            QStringLiteral("N")),
      device_(
          QStringLiteral("device"),
          QStringLiteral("With a command: the memory, %1 (default %2), or one of the other "
                         "names below.")
              .arg(deviceNameList(), CommandSet::reader().name(OperationRequest::kDefaultDevice)),
          QStringLiteral("NAME")),
      hex_(QStringLiteral("hex"),
           QStringLiteral("With a command: print the bytes as hex, a dump like hexdump -C.")),
      raw_(QStringLiteral("raw"),
           QStringLiteral("With a command: print the bytes as they came and nothing else, no "
                          "newline, not as UTF-8 text with control bytes as visible pictures.")),
      help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
      version_(QStringLiteral("version"),
               QStringLiteral("Show the version, the copyright and the licence."))
{
    parser_.setApplicationDescription(kDescription);
    for (const QCommandLineOption *option :
         {&port1_, &port2_, &simulate_, &trace_, &traceFile_, &traceAppend_, &listPorts_,
          &identify_, &write_, &read_, &dump_, &port_, &device_, &hex_, &raw_})
        options_.append(*option);
    options_.append(images_.options());
    options_.append(checks_.options());
    options_.append({help_, version_});
    for (const QCommandLineOption &option : options_)
        parser_.addOption(option);
    parser_.addPositionalArgument(QStringLiteral("DATA"), kDataDescription, kDataName);
}

CommandLine::Action CommandLine::parse(const QStringList &arguments)
{
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
        return Action::Error;
    }
    error_ = check();
    if (!error_.isEmpty())
        return Action::Error;
    if (parser_.isSet(help_))
        return Action::Help;
    if (parser_.isSet(version_))
        return Action::Version;
    if (parser_.isSet(listPorts_))
        return Action::ListPorts;
    if (command())
        return Action::Script;
    if (images_.commandsGiven(parser_) > 0)
        return Action::Image;
    if (checks_.given(parser_))
        return Action::Check;
    return Action::Run;
}

QString CommandLine::check() const
{
    int commands = 0;
    for (const QCommandLineOption *option : {&identify_, &write_, &read_, &dump_})
        commands += parser_.isSet(*option) ? 1 : 0;
    commands += images_.commandsGiven(parser_);
    commands += checks_.given(parser_) ? 1 : 0;
    if (commands > 1)
        return QStringLiteral("Give only one of --identify, --write, --read, --dump, "
                              "--save-image, --load-image, --verify-image, --erase, "
                              "--write-hex and --check-reader.");

    const QStringList positional = parser_.positionalArguments();
    const bool writing = parser_.isSet(write_) || images_.takesArgument(parser_);
    if (positional.size() > (writing ? 1 : 0))
        return QStringLiteral("Unexpected argument '%1'.").arg(positional.constLast());
    if (parser_.isSet(write_) && positional.isEmpty())
        return QStringLiteral("Option 'write' needs an ADDRESS and the DATA after it.");

    if (parser_.isSet(help_) || parser_.isSet(version_))
        return QString();

    for (const QCommandLineOption *option : {&port1_, &port2_}) {
        if (parser_.isSet(*option) && parser_.value(*option).isEmpty())
            return QStringLiteral("Option '%1' needs a device.").arg(optionName(*option));
    }
    if (parser_.isSet(traceFile_) && parser_.value(traceFile_).isEmpty())
        return QStringLiteral("Option 'trace-file' needs a file.");
    // Appending to stderr means nothing: the option says how a file is written.
    if (parser_.isSet(traceAppend_) && !parser_.isSet(traceFile_))
        return QStringLiteral("Option 'trace-append' goes with --trace-file.");
    if (parser_.isSet(simulate_) && parser_.isSet(port1_))
        return QStringLiteral("Options 'simulate' and 'port1' do not go together: the emulator "
                              "takes the place of \"Comm Port 1\".");

    if (parser_.isSet(listPorts_)) {
        for (const QCommandLineOption *option :
             {&simulate_, &trace_, &traceFile_, &traceAppend_, &identify_, &write_, &read_, &dump_,
              &port_, &device_, &hex_, &raw_}) {
            if (parser_.isSet(*option))
                return QStringLiteral("Option 'list-ports' does not go with '%1'.")
                    .arg(optionName(*option));
        }
        if (images_.anyGiven(parser_))
            return QStringLiteral("Option 'list-ports' does not go with the image options.");
        if (checks_.anyGiven(parser_))
            return QStringLiteral("Option 'list-ports' does not go with the reader check.");
        return QString();
    }

    const bool imageCommand = images_.commandsGiven(parser_) > 0;
    const bool checking = checks_.given(parser_);
    for (const QCommandLineOption *option : {&hex_, &raw_}) {
        if (imageCommand && parser_.isSet(*option))
            return QStringLiteral("Option '%1' does not go with the image commands: an image is "
                                  "raw bytes.")
                .arg(optionName(*option));
        if (checking && parser_.isSet(*option))
            return QStringLiteral("Option '%1' does not go with --check-reader.")
                .arg(optionName(*option));
    }
    if (!command() && !imageCommand && !checking) {
        for (const QCommandLineOption *option : {&port_, &device_}) {
            if (parser_.isSet(*option))
                return QStringLiteral("Option '%1' goes with a command: --identify, --write, "
                                      "--read, --dump, an image command or --check-reader.")
                    .arg(optionName(*option));
        }
        for (const QCommandLineOption *option : {&hex_, &raw_}) {
            if (parser_.isSet(*option))
                return QStringLiteral("Option '%1' goes with --identify, --write, --read or "
                                      "--dump.")
                    .arg(optionName(*option));
        }
    }
    if (parser_.isSet(hex_) && parser_.isSet(raw_))
        return QStringLiteral("Options 'hex' and 'raw' do not go together.");
    const QString port = parser_.value(port_);
    if (parser_.isSet(port_) && !portNumbered(port))
        return QStringLiteral("Option 'port' takes 1 or 2, not '%1'.").arg(port);
    if (parser_.isSet(device_) && !CommandSet::reader().deviceNamed(parser_.value(device_)))
        return QStringLiteral("Option 'device' takes %1, not '%2'.")
            .arg(deviceNameList(), parser_.value(device_));
    const std::optional<CommandSet::Device> device =
        CommandSet::reader().deviceNamed(parser_.value(device_));
    const QString imageError =
        images_.check(parser_, device.value_or(OperationRequest::kDefaultDevice), checking);
    if (!imageError.isEmpty())
        return imageError;
    return checks_.check(parser_, images_.lengthOption(), device);
}

const QCommandLineOption *CommandLine::command() const
{
    for (const QCommandLineOption *option : {&identify_, &write_, &read_, &dump_}) {
        if (parser_.isSet(*option))
            return option;
    }
    return nullptr;
}

QString CommandLine::port1() const
{
    return parser_.value(port1_);
}

QString CommandLine::port2() const
{
    return parser_.value(port2_);
}

bool CommandLine::portGiven(CommPort port) const
{
    return parser_.isSet(port == CommPort::One ? port1_ : port2_);
}

bool CommandLine::simulate() const
{
    return parser_.isSet(simulate_);
}

bool CommandLine::trace() const
{
    return parser_.isSet(trace_) || parser_.isSet(traceFile_);
}

QString CommandLine::traceFile() const
{
    return parser_.value(traceFile_);
}

bool CommandLine::traceAppend() const
{
    return parser_.isSet(traceAppend_);
}

ScriptRequest CommandLine::script() const
{
    using Operation = ScriptRequest::Operation;
    ScriptRequest request;
    const QCommandLineOption *given = command();
    if (given == &write_) {
        request.operation = Operation::Write;
        request.asked.address = parser_.value(write_);
        request.asked.data = parser_.positionalArguments().value(0);
    } else if (given == &read_) {
        request.operation = Operation::Read;
        request.asked.address = parser_.value(read_);
    } else if (given == &dump_) {
        request.operation = Operation::Dump;
    }
    if (const std::optional<CommPort> port = portNumbered(parser_.value(port_)))
        request.asked.port = *port;
    if (const std::optional<CommandSet::Device> device =
            CommandSet::reader().deviceNamed(parser_.value(device_)))
        request.asked.device = *device;
    request.hex = parser_.isSet(hex_);
    request.raw = parser_.isSet(raw_);
    return request;
}

ImageRequest CommandLine::image() const
{
    ImageRequest request = images_.request(parser_);
    if (const std::optional<CommPort> port = portNumbered(parser_.value(port_)))
        request.place.port = *port;
    request.place.device = CommandSet::reader()
                               .deviceNamed(parser_.value(device_))
                               .value_or(OperationRequest::kDefaultDevice);
    return request;
}

CheckRequest CommandLine::checkRequest() const
{
    CheckRequest request = checks_.request(
        parser_, images_.lengthOption(), CommandSet::reader().deviceNamed(parser_.value(device_)));
    if (const std::optional<CommPort> port = portNumbered(parser_.value(port_)))
        request.port = *port;
    return request;
}

QString CommandLine::reportFile() const
{
    return checks_.reportFile(parser_);
}

QString CommandLine::errorText() const
{
    return error_;
}

QString CommandLine::parserHelpText() const
{
    return parser_.helpText();
}

QString CommandLine::helpText() const
{
    QString text = QStringLiteral("Usage: %1 [options] %2\n")
                       .arg(QCoreApplication::applicationName(), kDataName);
    text += HelpText::wrapped(kDescription, 0);

    QList<HelpText::Entry> options;
    for (const QCommandLineOption &option : options_) {
        if (!(option.flags() & QCommandLineOption::HiddenFromHelp))
            options.append({HelpText::names(option), option.description()});
    }
    text += QStringLiteral("\nOptions:\n") + HelpText::list(options);
    text += QStringLiteral("\nArguments:\n") + HelpText::list({{kDataName, kDataDescription}});

    QList<HelpText::Entry> memories;
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        const QStringList names = CommandSet::reader().names(entry.device);
        memories.append({names.constFirst(),
                         names.size() > 1
                             ? QStringLiteral("also ") + names.mid(1).join(QStringLiteral(", "))
                             : QString()});
    }
    text += QStringLiteral("\nMemories for --device:\n") + HelpText::list(memories);
    return text;
}
