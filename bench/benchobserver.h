#pragma once

#include "moment.h"
#include "operationobserver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The window's side of the operations, without a window: every report the operations make, and
// every time they take the write's data as it stands, is logged with the moment it came, which
// is how the bench sees where an operation is. The write's data lives here, as in the window's
// field.
class BenchObserver : public OperationObserver
{
public:
    enum class Report {
        Started,
        AddressTrimmed,
        IdentificationShown,
        ReadCleared,
        BytesRead,
        DumpCleared,
        RowsShown,
        WaitBoxShown,
        WaitBoxClosed,
        Message,
        Finished,
        DataAsItStands,
    };

    struct Event
    {
        Report report;
        // What a message, a wait box or an address said; the data a write took.
        QString text;
        // The identification shown, or the byte a read brought.
        QByteArray bytes;
        // The dump's rows as shown.
        QList<QByteArray> rows;
        Moment at;
    };

    void started(Operation operation) override;
    void addressTrimmed(Operation operation, const QString &address) override;
    void identificationShown(const QByteArray &identification) override;
    void readCleared() override;
    void bytesRead(const QByteArray &bytes) override;
    void dumpCleared() override;
    void rowsShown(const QList<QByteArray> &rows) override;
    void waitBoxShown(const QString &text, const QString &caption) override;
    void waitBoxClosed() override;
    void message(MessageKind kind, const QString &text, const QString &detail) override;
    void finished(Operation operation) override;
    QString dataAsItStands() const override;

    // Sets or reads the write's data without logging it, as the operator would before or after a
    // click.
    void setData(const QString &data) { data_ = data; }
    QString data() const { return data_; }
    void clearLog();

    const std::vector<Event> &log() const { return log_; }
    // The first or last logged report of this kind.
    std::optional<Event> first(Report report) const;
    std::optional<Event> last(Report report) const;
    // Every logged report of this kind, in order.
    std::vector<Event> all(Report report) const;
    // The messages since the log was last cleared.
    QStringList messages() const;
    // The bytes the reads brought since the log was last cleared, one after the other.
    QByteArray readData() const;

private:
    void record(Report report, const QString &text = QString(),
                const QByteArray &bytes = QByteArray(),
                const QList<QByteArray> &rows = QList<QByteArray>()) const;

    QString data_;
    mutable std::vector<Event> log_;
};
