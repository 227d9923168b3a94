#include "linefilter.h"

#include "lineevent.h"
#include "linemodel.h"

using Kind = LineEvent::Kind;

LineFilter::LineFilter(LineModel &model, QObject *parent)
    : QSortFilterProxyModel(parent), model_(model)
{
    // Rows that go, or all of them, leave the row asked last with another number.
    const auto forget = [this] {
        lastRow_ = -1;
    };
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, forget);
}

void LineFilter::setShow(Show show, const QString &operation)
{
    show_ = show;
    operation_ = operation;
    lastRow_ = -1;
    // Showing every row, it lets the model be: a filter of a long history costs its upkeep.
    if (show_ == Show::All)
        setSourceModel(nullptr);
    else if (sourceModel() != &model_)
        setSourceModel(&model_);
    else
        invalidateRowsFilter();
}

const LineEvent *LineFilter::eventAt(const LineModel &model, const QModelIndex &index)
{
    return index.isValid() ? model.event(sourceRow(index)) : nullptr;
}

int LineFilter::sourceRow(const QModelIndex &index)
{
    const auto *filter = qobject_cast<const LineFilter *>(index.model());
    return filter ? filter->mapToSource(index).row() : index.row();
}

bool LineFilter::isFailure(const LineEvent &event)
{
    switch (event.kind) {
    case Kind::Opened:
        return !event.error.isEmpty();
    case Kind::Replied:
        return event.end != Reply::End::CarriageReturn && event.end != Reply::End::CharacterLimit;
    case Kind::OperationStarted:
    case Kind::Sent:
    case Kind::SetAside:
    case Kind::Closed:
        break;
    }
    return false;
}

bool LineFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const LineEvent *event = model_.event(sourceRow);
    if (!event)
        return false;
    switch (show_) {
    case Show::All:
        return true;
    case Show::Failures:
        return isFailure(*event);
    case Show::Sent:
        return event->kind == Kind::Sent;
    case Show::Received:
        return event->kind == Kind::Replied || event->kind == Kind::SetAside;
    case Show::Operation:
        return operationOf(sourceRow) == operation_;
    }
    return false;
}

QString LineFilter::operationOf(int sourceRow) const
{
    const LineEvent *event = model_.event(sourceRow);
    QString operation;
    if (event->kind == Kind::OperationStarted) {
        operation = event->text;
    } else if (sourceRow > 0 && lastRow_ == sourceRow - 1) {
        operation = lastOperation_;
    } else {
        // Out of order (the first row, or rows come or gone meanwhile): look back for the start.
        for (int row = sourceRow - 1; row >= 0; --row) {
            const LineEvent *before = model_.event(row);
            if (before && before->kind == Kind::OperationStarted) {
                operation = before->text;
                break;
            }
        }
    }
    lastRow_ = sourceRow;
    lastOperation_ = operation;
    return operation;
}
