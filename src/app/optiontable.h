#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The command line's options, one row each: the names and the help, what the value is, the
// group of commands it belongs to and the commands it goes with. The parser, the help, the
// list of commands and the usage errors all come from the rows; an option is added as a row,
// and a rule between two options as a requirement or a conflict.
class OptionTable
{
public:
    // Every option, by the name the code knows it by.
    enum class Id {
        Port1,
        Port2,
        Simulate,
        Trace,
        TraceFile,
        TraceAppend,
        ListPorts,
        Identify,
        Write,
        Read,
        Dump,
        Port,
        Device,
        Hex,
        Raw,
        SaveImage,
        LoadImage,
        VerifyImage,
        Erase,
        WriteHex,
        From,
        Length,
        NoVerify,
        Fill,
        Progress,
        CheckReader,
        RequireCard,
        Scratch,
        Report,
        Repeat,
        For,
        Log,
        Plot,
        Help,
        Version,
    };

    // The commands an option belongs to, which its errors name as one.
    enum class Group {
        General,   // the ports, the trace and the answers: with a command or without
        Command,   // with any command
        Operation, // --identify, --write, --read, --dump
        Image,     // the whole-image commands
        Check,     // --check-reader
    };

    // What an option's value (or a command's argument) is: how it is read, what its error says.
    enum class Value {
        None,
        Device,
        File,
        Text,
        Address,
        Length,
        Byte,
        Port,
        Memory,
        HexBytes,
        Rounds,
        Duration,
        Picture,
    };

    struct Row
    {
        Row(Id rowId, Group rowGroup, QCommandLineOption rowOption, Value rowValue = Value::None,
            bool isCommand = false)
            : id(rowId), group(rowGroup), option(std::move(rowOption)), value(rowValue),
              command(isCommand)
        {}

        Id id;
        Group group;
        QCommandLineOption option;
        Value value = Value::None;
        // The option is a command: it says what the run is.
        bool command = false;
        // With --list-ports too, which names the ports' devices.
        bool withPortList = false;
        // A command's argument after its value ("DATA"), and what that argument is.
        QString argument;
        Value argumentValue = Value::None;
        // The commands of its group it goes with, and of others; empty: all of its group.
        QList<Id> goesWith;
        // Why it goes with those only, after their names: ": the bytes of '%1' give its length".
        QString why;
    };

    // An option that goes only with another (--trace-append with --trace-file), in a command
    // or in any run.
    struct Requirement
    {
        Id option;
        Id needs;
        // The command it holds in, and that command as the error names it ("a reader check").
        std::optional<Id> command;
        QString inCommand;
        QString why;
    };

    // Two that do not go together (--hex and --raw, --from and --write-hex), and why.
    struct Conflict
    {
        Id first;
        Id second;
        QString why;
    };

    OptionTable();

    // In the order the help lists them.
    const QList<Row> &rows() const { return rows_; }
    const Row &row(Id id) const;
    const QCommandLineOption &option(Id id) const { return row(id).option; }
    const QList<Requirement> &requirements() const { return requirements_; }
    const QList<Conflict> &conflicts() const { return conflicts_; }
    // The commands, in the order of the table; of one group only, when one is given.
    QList<Id> commands(std::optional<Group> group = std::nullopt) const;

    // The option as the errors name it: "trace-file".
    static QString optionName(const QCommandLineOption &option);
    // The options as the errors list them, last the word that comes before the last one (or
    // ", " for none): "--erase", "--save-image or --erase", "--identify, --write, --read, --dump".
    QString list(const QList<Id> &ids, const QString &last) const;
    // What a value of that kind is, as the errors say it: "an address from 0 to 32767".
    static QString valueText(Value value);

private:
    void addGeneral();
    void addOperations();
    void addImages();
    void addChecks();
    void add(Row row) { rows_.append(std::move(row)); }

    QList<Row> rows_;
    QList<Requirement> requirements_;
    QList<Conflict> conflicts_;
};
