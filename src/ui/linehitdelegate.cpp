#include "linehitdelegate.h"

#include "linefilter.h"

#include <QColor>
#include <utility>

namespace {

// A pale yellow, as finds mark their hits, under the rows' blue and orange text.
const QColor kHitBackground(0xff, 0xf0, 0x8a);

} // namespace

LineHitDelegate::LineHitDelegate(const LineModel &model, Hit hit, QObject *parent)
    : QStyledItemDelegate(parent), model_(model), hit_(std::move(hit))
{}

void LineHitDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    markHit(option, index);
}

void LineHitDelegate::markHit(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    const LineEvent *event = LineFilter::eventAt(model_, index);
    if (event && hit_(*event))
        option->backgroundBrush = kHitBackground;
}
