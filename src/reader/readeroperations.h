#pragma once

#include "commandset.h"
#include "commport.h"
#include "operationobserver.h"
#include "operationrequest.h"
#include "owncommand.h"
#include "readerexchanges.h"

#include <QString>
#include <optional>

class ReaderLink;

// The four operations of the reader, each run from start to end by one call: identification,
// card write, card read and memory dump. Each reports to the observer as it goes. One operation
// at a time: a start while another one waits for the reader is refused.
class ReaderOperations
{
public:
    using Operation = OperationObserver::Operation;

    ReaderOperations(ReaderLink &link, OperationObserver &observer);

    // Runs the operation from start to end, unless another one is running.
    void run(Operation operation, const OperationRequest &request);

    // Sends a command of the operator's own on the port asked for, and takes its reply, which
    // only the trace and the line window show. Refused while an operation runs, as an
    // operation is while the command runs. A port that does not open is told as an
    // operation's is.
    OwnCommand::Result sendOwnCommand(const QByteArray &command, const OperationRequest &request);

    bool isRunning() const { return running_; }

private:
    class Running;

    void runIdentify(const OperationRequest &request);
    void runWrite(const OperationRequest &request);
    void runRead(const OperationRequest &request);
    void runDump(const OperationRequest &request);

    // The start address of a write or a read, or nothing after telling the operator why not.
    std::optional<int> startAddress(Operation operation, const QString &typed);
    // Opens the port asked for (or the one last used), or tells the operator why it cannot.
    bool open(const OperationRequest &request);
    // Closes the port, once the rest of a reply has been set aside; a reader that did not stop
    // sending is told of then.
    void closeLink();
    // The device behind the port in use, which the failures name.
    QString portDevice() const;
    void chooseLetter(CommandSet::Access access, const OperationRequest &request);

    ReaderLink &link_;
    ReaderExchanges exchanges_;
    OperationObserver &observer_;
    CommPort port_ = CommPort::One;
    // The command letter of the current memory operation; none until a memory is chosen.
    char letter_ = '\0';
    bool running_ = false;
};
