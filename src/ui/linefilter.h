#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <deque>

class LineModel;
struct LineEvent;

// The line window's rows that one kind of row lets through: failures and time-outs, what went
// to the reader, what came from it, or one operation's rows.
class LineFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum class Show {
        All,
        // A port that did not open, a reply cut off by a time-out, a lost line or a stop.
        Failures,
        Sent,
        Received,
        // The rows of the operations of one name, from their start up to the next one's.
        Operation,
    };

    explicit LineFilter(LineModel &model, QObject *parent = nullptr);

    void setShow(Show show, const QString &operation = QString());
    Show show() const { return show_; }

    // The event behind a row of the model or of a filter over it; nullptr for none.
    static const LineEvent *eventAt(const LineModel &model, const QModelIndex &index);
    // The model's row behind a row of the model or of a filter over it.
    static int sourceRow(const QModelIndex &index);

    static bool isFailure(const LineEvent &event);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // The name of the operation a row of the model belongs to; empty for the rows before the
    // first start that came.
    QString operationOf(int sourceRow) const;
    void rowsCame(int first, int last);
    void rowsWent(int first, int last);
    void rebuild();
    int nameNumber(const QString &operation);

    LineModel &model_;
    Show show_ = Show::All;
    QString operation_;
    // For each row of the model, the number in names_ of the operation it belongs to (or
    // none), kept as the rows come and go: a row's start may have gone before it.
    std::deque<int> rowOperations_;
    QStringList names_;
};
