/*
 * Turns each callback of the operations into one Event in log_, stamped with the moment it came.
 * The callbacks go through record(), and the queries search the same log, so what they find
 * reaches back to the last clearLog(). The write's data is kept apart in data_ and survives a
 * clearing.
 */
#include "benchobserver.h"

void BenchObserver::started(Operation)
{
    record(Report::Started);
}

void BenchObserver::addressTrimmed(Operation, const QString &address)
{
    record(Report::AddressTrimmed, address);
}

void BenchObserver::identificationShown(const QByteArray &identification)
{
    record(Report::IdentificationShown, {}, identification);
}

void BenchObserver::readCleared()
{
    record(Report::ReadCleared);
}

void BenchObserver::bytesRead(const QByteArray &bytes)
{
    record(Report::BytesRead, {}, bytes);
}

void BenchObserver::dumpCleared()
{
    record(Report::DumpCleared);
}

void BenchObserver::rowsShown(const QList<QByteArray> &rows)
{
    record(Report::RowsShown, {}, {}, rows);
}

void BenchObserver::waitBoxShown(const QString &text, const QString &)
{
    record(Report::WaitBoxShown, text);
}

void BenchObserver::waitBoxClosed()
{
    record(Report::WaitBoxClosed);
}

// Only the text is kept; the kind and the detail are dropped.
void BenchObserver::message(MessageKind, const QString &text, const QString &)
{
    record(Report::Message, text);
}

void BenchObserver::finished(Operation)
{
    record(Report::Finished);
}

QString BenchObserver::dataAsItStands() const
{
    // The data is logged as it is at this moment, so a later setData() does not alter the event.
    record(Report::DataAsItStands, data_);
    return data_;
}

void BenchObserver::clearLog()
{
    log_.clear();
}

std::optional<BenchObserver::Event> BenchObserver::first(Report report) const
{
    for (const Event &event : log_) {
        if (event.report == report)
            return event;
    }
    return std::nullopt;
}

std::optional<BenchObserver::Event> BenchObserver::last(Report report) const
{
    // Walks from the newest event back, so the first match is the latest.
    for (auto event = log_.rbegin(); event != log_.rend(); ++event) {
        if (event->report == report)
            return *event;
    }
    return std::nullopt;
}

std::vector<BenchObserver::Event> BenchObserver::all(Report report) const
{
    std::vector<Event> found;
    for (const Event &event : log_) {
        if (event.report == report)
            found.push_back(event);
    }
    return found;
}

QStringList BenchObserver::messages() const
{
    QStringList texts;
    for (const Event &event : all(Report::Message))
        texts << event.text;
    return texts;
}

// A ReadCleared report does not cut anything off here: bytes logged before it still count.
QByteArray BenchObserver::readData() const
{
    QByteArray data;
    for (const Event &event : all(Report::BytesRead))
        data += event.bytes;
    return data;
}

// Const because dataAsItStands() is const and must log too, which is why log_ is mutable.
void BenchObserver::record(Report report, const QString &text, const QByteArray &bytes,
                           const QList<QByteArray> &rows) const
{
    log_.push_back({report, text, bytes, rows, Moment::now()});
}
