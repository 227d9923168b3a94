#pragma once

#include <QAbstractTableModel>
#include <QFont>

class LineRecorder;
class QTimer;
struct LineEvent;

// The recorder's events as a table, one row an event: the time, the direction, the bytes in hex
// and as the window's fields show them, and what the event was. While attached it takes in
// what came at most once per update interval, however fast the events come; detached it
// neither looks nor wakes. Rows whose events the recorder dropped leave from the top.
class LineModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time, Direction, Hex, Characters, What, ColumnCount };
    enum class Times { OfDay, SinceCommand };
    // A cell shows at most this many bytes, more than a window is wide; the tooltip, Copy and
    // Save As have them all.
    static constexpr qsizetype kMostBytesShown = 48;

    explicit LineModel(LineRecorder &recorder, QObject *parent = nullptr);
    ~LineModel() override;

    // Follows the recorder from now on, taking in at once what came while detached.
    void attach();
    void detach();
    bool isAttached() const { return attached_; }
    // Takes in now what the recorder has.
    void update();

    void setTimes(Times times);
    Times times() const { return times_; }
    // The time column's header for each kind of times.
    static QString timesHeader(Times times);
    // The view's font, which the rows that stand out draw in bold or italic.
    void setFont(const QFont &font);

    // The event behind a row; nullptr for one the recorder has dropped meanwhile.
    const LineEvent *eventAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text of a cell as the view shows it.
    QString cellText(const LineEvent &event, int column) const;

signals:
    // Around each update that changes the rows: how many left from the top because the recorder
    // dropped their events.
    void aboutToUpdate();
    void updated(int dropped);

private:
    LineRecorder &recorder_;
    QTimer *updates_;
    bool attached_ = false;
    Times times_ = Times::OfDay;
    QFont font_;
    // The recorder's number of the event in the first row, and in the row after the last.
    qint64 first_ = 0;
    qint64 end_ = 0;
    int generation_ = 0;
};
