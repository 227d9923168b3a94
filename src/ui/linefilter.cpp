#include "linefilter.h"

#include "lineevent.h"
#include "linemodel.h"

namespace {

using Kind = LineEvent::Kind;

constexpr int kNoOperation = -1;

} // namespace

LineFilter::LineFilter(LineModel &model, QObject *parent)
    : QSortFilterProxyModel(parent), model_(model)
{
    // Made before the filter takes the model as its source, so that the operations of new rows
    // are known by the time the filter asks for them.
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { rowsCame(first, last); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { rowsWent(first, last); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { rebuild(); });
    rebuild();
}

void LineFilter::setShow(Show show, const QString &operation)
{
    show_ = show;
    operation_ = operation;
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
    return index.isValid() ? model.eventAt(sourceRow(index)) : nullptr;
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
    // Bytes that answered no command, and a reader that would not stop sending: the line is
    // not as it should be.
    case Kind::ThrownAway:
    case Kind::StillSending:
        return true;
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
    const LineEvent *event = model_.eventAt(sourceRow);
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
        return event->kind == Kind::Replied || event->kind == Kind::SetAside ||
               event->kind == Kind::ThrownAway;
    case Show::Operation:
        return operationOf(sourceRow) == operation_;
    }
    return false;
}

int LineFilter::nameNumber(const QString &operation)
{
    qsizetype number = names_.indexOf(operation);
    if (number < 0) {
        number = names_.size();
        names_.append(operation);
    }
    return int(number);
}

void LineFilter::rowsCame(int first, int last)
{
    if (first != int(rowOperations_.size())) {
        rebuild();
        return;
    }
    for (int row = first; row <= last; ++row) {
        const LineEvent *event = model_.eventAt(row);
        if (event && event->kind == Kind::OperationStarted)
            rowOperations_.push_back(nameNumber(event->text));
        else
            rowOperations_.push_back(rowOperations_.empty() ? kNoOperation : rowOperations_.back());
    }
}

void LineFilter::rowsWent(int first, int last)
{
    // The oldest go from the top, an operation's start before its other rows: those left still
    // belong to it.
    if (first != 0 || last >= int(rowOperations_.size())) {
        rebuild();
        return;
    }
    rowOperations_.erase(rowOperations_.begin(), rowOperations_.begin() + last + 1);
}

void LineFilter::rebuild()
{
    // Rows before the first start the model has belong to no operation it can tell.
    rowOperations_.clear();
    names_.clear();
    rowsCame(0, model_.rowCount() - 1);
}

QString LineFilter::operationOf(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= int(rowOperations_.size()))
        return QString();
    const int number = rowOperations_[std::size_t(sourceRow)];
    return number == kNoOperation ? QString() : names_.at(number);
}
