#include "readeroperations.h"

#include "failuredetail.h"
#include "linktrace.h"
#include "readerlink.h"
#include "shownbytes.h"

#include <QScopeGuard>

namespace {

using Access = CommandSet::Access;
using Kind = OperationObserver::MessageKind;

const char *traceName(OperationObserver::Operation operation)
{
    switch (operation) {
    case OperationObserver::Operation::Identify:
        return "identify";
    case OperationObserver::Operation::Write:
        return "write";
    case OperationObserver::Operation::Read:
        return "read";
    case OperationObserver::Operation::Dump:
        return "dump";
    }
    Q_UNREACHABLE();
}

} // namespace

// Marks an operation as running for as long as it is on the stack.
class ReaderOperations::Running
{
public:
    Running(ReaderOperations &operations, Operation operation)
        : operations_(operations), operation_(operation)
    {
        operations_.running_ = true;
        operations_.observer_.started(operation_);
        operations_.link_.operationStarted(QString::fromLatin1(traceName(operation_)));
    }
    ~Running()
    {
        operations_.running_ = false;
        operations_.observer_.finished(operation_);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    ReaderOperations &operations_;
    Operation operation_;
};

ReaderOperations::ReaderOperations(ReaderLink &link, OperationObserver &observer)
    : link_(link), exchanges_(link), observer_(observer)
{}

void ReaderOperations::run(Operation operation, const OperationRequest &request)
{
    if (running_)
        return;
    const Running running(*this, operation);
    switch (operation) {
    case Operation::Identify:
        runIdentify(request);
        return;
    case Operation::Write:
        runWrite(request);
        return;
    case Operation::Read:
        runRead(request);
        return;
    case Operation::Dump:
        runDump(request);
        return;
    }
}

OwnCommand::Result ReaderOperations::sendOwnCommand(const QByteArray &command,
                                                    const OperationRequest &request)
{
    OwnCommand::Result result;
    if (running_) {
        result.refusal = OwnCommand::kBusy;
        return result;
    }
    const OwnCommand::Line line = OwnCommand::line(command);
    if (line.refusal) {
        result.refusal = line.refusal;
        return result;
    }
    // Not an operation of the window's: the observer draws nothing of it. It holds the line
    // as one all the same.
    running_ = true;
    const auto notRunning = qScopeGuard([this] { running_ = false; });
    link_.operationStarted(OwnCommand::kTraceName);
    if (!open(request)) {
        result.refusal = OwnCommand::kNotOpened;
        return result;
    }
    result.reply = exchanges_.ownCommand(line.bytes);
    closeLink();
    return result;
}

void ReaderOperations::runIdentify(const OperationRequest &request)
{
    observer_.identificationShown(QByteArray());
    // Deliberately a warning only: the port last used is opened all the same.
    if (!request.port)
        observer_.message(Kind::Warning, CommandSet::kSelectPort, QString());
    if (!open(request))
        return;

    const ReaderExchanges::Identification identification = exchanges_.identify();
    if (!identification.accepted) {
        observer_.message(Kind::Failure, CommandSet::kReaderError,
                          FailureDetail::identification(identification.reply, portDevice()));
        closeLink();
        return;
    }
    observer_.identificationShown(identification.reply.bytes);
    closeLink();
}

void ReaderOperations::runWrite(const OperationRequest &request)
{
    const std::optional<int> start = startAddress(Operation::Write, request.address);
    if (!start)
        return;
    const int count = static_cast<int>(request.data.size());
    if (*start + count - 1 > CommandSet::kHighestAddress) {
        observer_.message(Kind::Refusal, CommandSet::kWriteTooLong, QString());
        return;
    }
    // The data goes as the bytes it shows, as the fields show bytes, so that what a field shows,
    // copied into the data, writes those bytes back: a character of one byte is that byte.
    if (!CommandSet::fitsOnLine(ShownBytes::raw(request.data))) {
        observer_.message(Kind::Refusal, CommandSet::kNotOneByte, QString());
        return;
    }

    if (!open(request))
        return;
    chooseLetter(Access::Write, request);
    int address = *start - 1;
    observer_.waitBoxShown(CommandSet::kWriteWaitText, CommandSet::kWriteWaitCaption);

    for (int i = 1; i <= count; ++i) {
        ++address;
        // The operator may edit the data while the write waits for the reader: take the
        // character as it stands now. Data shortened meanwhile ends the write where it ends
        // now, as if it had been that long: a command without its data byte would have the
        // reader write the carriage return and lose the framing.
        const QString current = observer_.dataAsItStands();
        if (i > current.size())
            break;
        const QChar typed = ShownBytes::raw(current.at(i - 1)).at(0);
        if (!CommandSet::fitsOnLine(typed)) {
            observer_.message(Kind::Refusal, CommandSet::kNotOneByte, QString());
            break;
        }
        const ReaderExchanges::ByteWritten written =
            exchanges_.writeByte(letter_, address, static_cast<uchar>(typed.unicode()));
        if (written.failure) {
            observer_.message(
                Kind::Failure, *written.failure,
                FailureDetail::write(written, letter_, address, i - 1, count, portDevice()));
            break;
        }
    }

    // The message of a failed write stands over the wait box: it goes only after the port.
    closeLink();
    observer_.waitBoxClosed();
}

void ReaderOperations::runRead(const OperationRequest &request)
{
    const std::optional<int> start = startAddress(Operation::Read, request.address);
    if (!start)
        return;

    if (!open(request))
        return;
    chooseLetter(Access::Read, request);
    observer_.readCleared();
    observer_.readStartsAt(*start);
    int address = *start - 1;
    observer_.waitBoxShown(CommandSet::kReadWaitText, CommandSet::kReadWaitCaption);

    for (int i = 0; i < CommandSet::kReadCount; ++i) {
        ++address;
        const ReaderExchanges::ByteRead byte = exchanges_.readByte(letter_, address);
        if (byte.failure) {
            observer_.message(Kind::Failure, *byte.failure,
                              FailureDetail::read(byte, letter_, address, i, portDevice()));
            break;
        }
        observer_.bytesRead(byte.data->bytes);
    }

    // As for the write: the port, then the wait box, both after any message.
    closeLink();
    observer_.waitBoxClosed();
}

void ReaderOperations::runDump(const OperationRequest &request)
{
    observer_.dumpCleared();
    // Unlike the write and the read, the dump chooses its memory before it opens the port.
    chooseLetter(Access::Dump, request);
    if (!open(request))
        return;

    observer_.waitBoxShown(CommandSet::kDumpWaitText, CommandSet::kDumpWaitCaption);
    const ReaderExchanges::Dump dump = exchanges_.dump(letter_);

    // Unlike the write and the read, the dump takes its wait box down before its message and
    // closes the port after it.
    if (dump.failure) {
        observer_.waitBoxClosed();
        observer_.message(Kind::Failure, *dump.failure,
                          FailureDetail::dump(dump.reply, letter_, portDevice()));
        closeLink();
        return;
    }
    observer_.waitBoxClosed();

    QList<QByteArray> rows;
    for (int offset = 0; offset < CommandSet::kDumpShown; offset += CommandSet::kDumpRowLength)
        rows.append(dump.reply.bytes.mid(offset, CommandSet::kDumpRowLength));
    observer_.rowsShown(rows);
    closeLink();
}

void ReaderOperations::closeLink()
{
    const ReaderLink::SetAside rest = link_.close();
    // Told once the operation is over, its own messages and results as they were: the answers
    // of the next operation on this line are not to be trusted blindly.
    if (rest.stillSending)
        observer_.message(Kind::Failure, LinkTrace::kStillSendingText,
                          FailureDetail::stillSending(rest.bytes.size()));
}

std::optional<int> ReaderOperations::startAddress(Operation operation, const QString &typed)
{
    const bool writing = operation == Operation::Write;
    // Spaces around the address are dropped, where it was typed as well.
    const QString text = CommandSet::trimSpaces(typed);
    observer_.addressTrimmed(operation, text);
    if (text.isEmpty()) {
        observer_.message(Kind::Refusal, CommandSet::kInsertAddress, QString());
        return std::nullopt;
    }
    const std::optional<int> address =
        writing ? CommandSet::writeStartAddress(text) : CommandSet::readStartAddress(text);
    if (!address)
        observer_.message(Kind::Refusal,
                          writing ? CommandSet::kWriteAddressRange : CommandSet::kReadAddressRange,
                          QString());
    return address;
}

bool ReaderOperations::open(const OperationRequest &request)
{
    if (request.port)
        port_ = *request.port;
    const bool opened = link_.open(port_);
    if (!opened) {
        // Why, then which device that was and how to choose another.
        QString device = QStringLiteral("%1 is %2.").arg(CommPorts::name(port_), portDevice());
        const QString choosing = observer_.howToChooseDevice(port_);
        if (!choosing.isEmpty())
            device += QLatin1Char(' ') + choosing;
        observer_.message(Kind::Failure, CommandSet::kUnableToOpen,
                          link_.error() + QLatin1Char(' ') + device);
    }
    return opened;
}

QString ReaderOperations::portDevice() const
{
    return link_.device(port_);
}

void ReaderOperations::chooseLetter(Access access, const OperationRequest &request)
{
    // With no memory chosen the letter of the last operation stays.
    if (request.device)
        letter_ = CommandSet::reader().letter(access, *request.device);
}
