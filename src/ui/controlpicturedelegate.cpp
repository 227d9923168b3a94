#include "controlpicturedelegate.h"

#include "linehitdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace {

constexpr char16_t kFirstControlPicture = 0x2400; // stands for 0x00
constexpr char16_t kLastControlPicture = 0x241F;  // stands for 0x1F
constexpr char16_t kDeletePicture = 0x2421;       // stands for 0x7F
// Caret notation: a control character is its byte plus 0x40 ("^M"), DEL is "^?".
constexpr char16_t kCaretOffset = 0x40;
constexpr char16_t kDeleteCaret = '?';
constexpr float kTintAlpha = 0.22F;
const QString kMore = QStringLiteral("…");

} // namespace

QChar ControlPictureDelegate::caretLetter(QChar character)
{
    const char16_t code = character.unicode();
    if (code >= kFirstControlPicture && code <= kLastControlPicture)
        return QChar(char16_t(code - kFirstControlPicture + kCaretOffset));
    if (code == kDeletePicture)
        return QChar(kDeleteCaret);
    return QChar();
}

void ControlPictureDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The find's hits stand out in this column too, though the view's own delegate, which
    // marks them, does not draw it.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(cell.widget)) {
        if (const auto *hits = qobject_cast<const LineHitDelegate *>(view->itemDelegate()))
            hits->markHit(&cell, index);
    }
    const QString text = cell.text;
    cell.text.clear();
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The background, the selection and the focus as every other cell has them.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (text.isEmpty())
        return;

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // In fractions of a pixel, as a run of text is laid out, so that a control after a run
    // stands where the run's next character would.
    const QFontMetricsF metrics(cell.font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    const QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const bool selected = cell.state & QStyle::State_Selected;
    const QColor ink =
        cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A light shade of the text's own colour behind the letter: dark on light reads at this
    // size where light on dark blurs.
    QColor tint = ink;
    tint.setAlphaF(kTintAlpha);

    // Cut short with the mark that more came, where the column is narrower than the text.
    QString shown = text;
    const int fitting = int((area.width() - 2 * margin) / advance);
    if (fitting > 0 && shown.size() > fitting)
        shown = shown.left(fitting - 1) + kMore;

    painter->save();
    painter->setClipRect(area);
    painter->setFont(cell.font);
    qreal x = area.left() + margin;
    QString run;
    const auto drawRun = [&] {
        if (run.isEmpty())
            return;
        painter->setPen(ink);
        painter->drawText(QPointF(x, baseline), run);
        x += advance * qreal(run.size());
        run.clear();
    };
    for (const QChar character : shown) {
        const QChar caret = caretLetter(character);
        if (caret.isNull()) {
            run += character;
            continue;
        }
        drawRun();
        // A pixel short of the character's room, so that controls side by side stay apart.
        const QRectF block(x, baseline - metrics.ascent(), advance - 1, metrics.height());
        painter->fillRect(block, tint);
        painter->setPen(ink);
        painter->drawText(block, Qt::AlignCenter, QString(caret));
        x += advance;
        if (x > area.right())
            break;
    }
    drawRun();
    painter->restore();
}
