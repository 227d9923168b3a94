#pragma once

#include "commandset.h"
#include "operatorpanel.h"

#include <QString>

class ReaderLink;

// The four operations of the reader, each run from start to end by one call: identification,
// card write, card read and memory dump. One operation at a time: a start while another one
// waits for the reader is refused.
class ReaderOperations
{
public:
    ReaderOperations(ReaderLink &link, OperatorPanel &panel);

    void identify();
    void write();
    void read();
    void dump();

    bool isRunning() const { return running_; }

    // What the dump rows of the panel show, first character first.
    static QString dumpShown(const OperatorPanel &panel);

    // The latest reply from the reader.
    QString respstr;
    // The command letter of the current memory operation.
    QString devcmd;

private:
    class Running;
    using Field = OperatorPanel::Field;
    using Choice = OperatorPanel::Choice;

    struct DeviceChoice
    {
        Choice option;
        CommandSet::Device device;
    };

    using AddressParser = std::optional<int> (*)(const QString &text);

    // The start address from its field, or nothing after telling the operator why not.
    std::optional<int> startAddress(Field field, AddressParser parse, const QString &outOfRange);
    void chooseDevice(CommandSet::Access access, std::initializer_list<DeviceChoice> order);
    void getinput(const CommandSet::ReplyTiming &timing, Flag &okflag);
    void send(const QByteArray &command);
    char letter() const;

    ReaderLink &link_;
    OperatorPanel &panel_;
    bool running_ = false;
};
