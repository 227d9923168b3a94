/*
 * Gives the optional reports empty bodies and the device advice an empty text, so that an observer
 * overrides just what it uses; message and dataAsItStands stay pure virtual and must be supplied.
 */
#include "operationobserver.h"

void OperationObserver::started(Operation) {}
void OperationObserver::addressTrimmed(Operation, const QString &) {}
void OperationObserver::identificationShown(const QByteArray &) {}
void OperationObserver::readCleared() {}
void OperationObserver::readStartsAt(int) {}
void OperationObserver::bytesRead(const QByteArray &) {}
void OperationObserver::dumpCleared() {}
void OperationObserver::rowsShown(const QList<QByteArray> &) {}
void OperationObserver::waitBoxShown(const QString &, const QString &) {}
void OperationObserver::waitBoxClosed() {}
void OperationObserver::finished(Operation) {}

QString OperationObserver::howToChooseDevice(CommPort) const
{
    return QString();
}
