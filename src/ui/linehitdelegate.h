#pragma once

#include <QStyledItemDelegate>
#include <functional>

struct LineEvent;
class LineModel;

// Draws the line window's rows that the find hits on a background of their own.
class LineHitDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using Hit = std::function<bool(const LineEvent &)>;

    LineHitDelegate(const LineModel &model, Hit hit, QObject *parent = nullptr);

    // Gives a cell of a hit row the hits' background; for the columns that draw themselves.
    void markHit(QStyleOptionViewItem *option, const QModelIndex &index) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const LineModel &model_;
    Hit hit_;
};
