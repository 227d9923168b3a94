#pragma once

#include <QStyledItemDelegate>

// Draws a cell of the line window's characters column in its fixed-width font, one character a
// cell, with the control characters drawn so that they can be read: the pictures U+2400 to
// U+241F and U+2421 that stand for them are two or three letters squeezed into one character's
// room, a smudge at the size the rows are drawn in, so each is drawn as its caret letter ("M"
// for a carriage return, "@" for a zero byte) on a light block of the text's colour. The
// text the cell holds (Copy, the tooltip) is not changed; the hex column says which byte it is.
class ControlPictureDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The caret letter a control picture is drawn as; a null QChar for any other character.
    static QChar caretLetter(QChar character);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
