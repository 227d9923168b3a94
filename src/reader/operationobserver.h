#pragma once

#include "commport.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the reader operations report as they go, and the two things they ask for while they run.
// The window draws the reports; a run without a window records them. Every call comes on the
// thread that runs the operation, at the moment the operation gets there.
class OperationObserver
{
public:
    enum class Operation { Identify, Write, Read, Dump };
    // What a message tells of: what the operator gave (an address, the data), refused; a warning
    // the operation goes on after; or a failure of the reader or the line.
    enum class MessageKind { Refusal, Warning, Failure };

    virtual ~OperationObserver() = default;

    virtual void started(Operation operation);
    // The address as it is used: the spaces around it dropped.
    virtual void addressTrimmed(Operation operation, const QString &address);
    // The reader's identification; empty when it is cleared at the start.
    virtual void identificationShown(const QByteArray &identification);
    virtual void readCleared();
    // The address the read's first data byte comes from; each one after it comes from the next.
    virtual void readStartsAt(int address);
    // One data byte of a read, to go after those before it.
    virtual void bytesRead(const QByteArray &bytes);
    virtual void dumpCleared();
    // The dump, one row after the other.
    virtual void rowsShown(const QList<QByteArray> &rows);
    virtual void waitBoxShown(const QString &text, const QString &caption);
    virtual void waitBoxClosed();
    // A message the operator must acknowledge before the operation goes on; detail says why,
    // when there is more to say. Returns once it has been acknowledged.
    virtual void message(MessageKind kind, const QString &text, const QString &detail) = 0;
    virtual void finished(Operation operation);

    // How the operator chooses another device for the port, in a sentence; empty when there is
    // nothing to say. It follows the reason a port cannot be opened.
    virtual QString howToChooseDevice(CommPort port) const;

    // The data of the write as it stands now: the operator may edit it while the write waits
    // for the reader.
    virtual QString dataAsItStands() const = 0;
};
