#include "readeroperations.h"

#include "readerlink.h"

namespace {

using Field = OperatorPanel::Field;
using Choice = OperatorPanel::Choice;
using Device = CommandSet::Device;

// Rows of the dump, in the order they are filled, each with the reply's characters it shows.
constexpr Field kDumpRows[] = {
    Field::Text7,  Field::Text6,  Field::Text9,  Field::Text8,
    Field::Text11, Field::Text10, Field::Text13, Field::Text12,
};

// The order in which the dump empties its rows before it starts.
constexpr Field kDumpRowsEmptied[] = {
    Field::Text7,  Field::Text6,  Field::Text9,  Field::Text8,
    Field::Text11, Field::Text10, Field::Text12, Field::Text13,
};

} // namespace

// Marks an operation as running for as long as it is on the stack.
class ReaderOperations::Running
{
public:
    Running(ReaderOperations &operations, const char *name) : operations_(operations)
    {
        operations_.running_ = true;
        operations_.panel_.operationRunning(true);
        operations_.link_.operationStarted(QString::fromLatin1(name));
    }
    ~Running()
    {
        operations_.running_ = false;
        operations_.panel_.operationRunning(false);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    ReaderOperations &operations_;
};

ReaderOperations::ReaderOperations(ReaderLink &link, OperatorPanel &panel)
    : link_(link), panel_(panel)
{}

void ReaderOperations::identify()
{
    if (running_)
        return;
    const Running running(*this, "identify");

    panel_.setText(Field::Text1, QString());
    if (panel_.choice(Choice::Option1) != kTrue && panel_.choice(Choice::Option2) != kTrue)
        panel_.message(CommandSet::kSelectPort);

    Flag okflag = kFalse;
    link_.opencomm(okflag);
    if (okflag != kTrue)
        return;

    // No emptying of the receive buffer here: the identification never did.
    link_.comm1.setOutput(CommandSet::identifyCommand());
    getinput(CommandSet::kIdentifyReply, okflag);
    if (okflag != kTrue && respstr.size() < CommandSet::kShortestIdentification) {
        panel_.message(CommandSet::kReaderError);
        link_.closecomm();
        return;
    }
    panel_.setText(Field::Text1, respstr);
    link_.closecomm();
}

void ReaderOperations::write()
{
    if (running_)
        return;
    const Running running(*this, "write");

    const std::optional<int> start =
        startAddress(Field::Text2, CommandSet::writeStartAddress, CommandSet::kWriteAddressRange);
    if (!start)
        return;
    const QString data = panel_.text(Field::Text3);
    const int count = static_cast<int>(data.size());
    if (*start + count - 1 > CommandSet::kHighestAddress) {
        panel_.message(CommandSet::kWriteTooLong);
        return;
    }
    if (!CommandSet::fitsOnLine(data)) {
        panel_.message(CommandSet::kNotOneByte);
        return;
    }

    Flag okflag = kFalse;
    link_.opencomm(okflag);
    if (okflag != kTrue)
        return;

    chooseDevice(CommandSet::Access::Write, {{Choice::Option7, Device::Card8},
                                             {Choice::Option6, Device::Card16},
                                             {Choice::Option8, Device::IntEprom}});
    int address = *start - 1;
    panel_.showWaitBox(CommandSet::kWriteWaitText, CommandSet::kWriteWaitCaption);

    for (int i = 1; i <= count; ++i) {
        ++address;
        // The operator may edit the data while the write waits for the reader: take the
        // character as it stands now. Data shortened meanwhile ends the write where it ends
        // now, as if it had been that long: a command without its data byte would have the
        // reader write the carriage return and lose the framing.
        const QString current = panel_.text(Field::Text3);
        if (i > current.size())
            break;
        const QChar typed = current.at(i - 1);
        if (!CommandSet::fitsOnLine(typed)) {
            panel_.message(CommandSet::kNotOneByte);
            break;
        }
        send(CommandSet::writeCommand(letter(), address, static_cast<uchar>(typed.unicode())));

        getinput(CommandSet::kWriteStatus, okflag);
        if (okflag != kTrue) {
            panel_.message(CommandSet::kCardErrorTimeout);
            break;
        }
        if (const std::optional<QString> failure = CommandSet::afterWriteStatus(respstr)) {
            panel_.message(*failure);
            break;
        }
    }

    link_.closecomm();
    panel_.closeWaitBox();
}

void ReaderOperations::read()
{
    if (running_)
        return;
    const Running running(*this, "read");

    const std::optional<int> start =
        startAddress(Field::Text5, CommandSet::readStartAddress, CommandSet::kReadAddressRange);
    if (!start)
        return;

    Flag okflag = kFalse;
    link_.opencomm(okflag);
    if (okflag != kTrue)
        return;

    chooseDevice(CommandSet::Access::Read, {{Choice::Option7, Device::Card8},
                                            {Choice::Option6, Device::Card16},
                                            {Choice::Option8, Device::IntEprom}});
    panel_.setText(Field::Text4, QString());
    int address = *start - 1;
    panel_.showWaitBox(CommandSet::kReadWaitText, CommandSet::kReadWaitCaption);

    for (int i = 0; i < CommandSet::kReadCount; ++i) {
        ++address;
        send(CommandSet::readCommand(letter(), address));

        getinput(CommandSet::kReadStatus, okflag);
        if (okflag != kTrue) {
            panel_.message(CommandSet::kCardErrorTimeout);
            break;
        }
        if (const std::optional<QString> failure = CommandSet::afterReadStatus(respstr)) {
            panel_.message(*failure);
            break;
        }

        getinput(CommandSet::kReadData, okflag);
        if (okflag != kTrue) {
            panel_.message(CommandSet::kCardErrorTimeout);
            break;
        }
        panel_.setText(Field::Text4, panel_.text(Field::Text4) + respstr);
    }

    link_.closecomm();
    panel_.closeWaitBox();
}

void ReaderOperations::dump()
{
    if (running_)
        return;
    const Running running(*this, "dump");

    for (const Field row : kDumpRowsEmptied)
        panel_.setText(row, QString());
    chooseDevice(CommandSet::Access::Dump, {{Choice::Option8, Device::IntEprom},
                                            {Choice::Option7, Device::Card8},
                                            {Choice::Option6, Device::Card16}});

    Flag okflag = kFalse;
    link_.opencomm(okflag);
    if (okflag != kTrue)
        return;

    panel_.showWaitBox(CommandSet::kDumpWaitText, CommandSet::kDumpWaitCaption);
    send(CommandSet::dumpCommand(letter()));
    getinput(CommandSet::kDumpReply, okflag);

    if (okflag != kTrue) {
        if (const std::optional<QString> failure = CommandSet::afterSilentDump(respstr)) {
            panel_.closeWaitBox();
            panel_.message(*failure);
            link_.closecomm();
            return;
        }
    }
    panel_.closeWaitBox();

    int offset = 0;
    for (const Field row : kDumpRows) {
        panel_.setText(row, respstr.mid(offset, CommandSet::kDumpRowLength));
        offset += CommandSet::kDumpRowLength;
    }
    link_.closecomm();
}

QString ReaderOperations::dumpShown(const OperatorPanel &panel)
{
    QString shown;
    for (const Field row : kDumpRows)
        shown += panel.text(row);
    return shown;
}

std::optional<int> ReaderOperations::startAddress(Field field, AddressParser parse,
                                                  const QString &outOfRange)
{
    // Spaces around the address are dropped, in the field as well.
    panel_.setText(field, CommandSet::trimSpaces(panel_.text(field)));
    const QString text = panel_.text(field);
    if (text.isEmpty()) {
        panel_.message(CommandSet::kInsertAddress);
        return std::nullopt;
    }
    const std::optional<int> address = parse(text);
    if (!address)
        panel_.message(outOfRange);
    return address;
}

void ReaderOperations::chooseDevice(CommandSet::Access access,
                                    std::initializer_list<DeviceChoice> order)
{
    // Each selected option sets its letter; with none selected the last letter stays.
    for (const DeviceChoice &candidate : order) {
        if (panel_.choice(candidate.option) == kTrue)
            devcmd = QChar(CommandSet::letter(access, candidate.device));
    }
}

void ReaderOperations::getinput(const CommandSet::ReplyTiming &timing, Flag &okflag)
{
    respstr.clear();
    link_.getinput(respstr, timing.numchars, static_cast<qint16>(timing.timeout.count()), okflag);
}

void ReaderOperations::send(const QByteArray &command)
{
    link_.comm1.setInBufferCount(0);
    link_.comm1.setOutput(command);
}

char ReaderOperations::letter() const
{
    return devcmd.isEmpty() ? '\0' : devcmd.at(0).toLatin1();
}
