#include "messageboxroom.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A text that has to wrap still has lines of at least this many characters of average width.
constexpr int kShortestWrap = 50;
constexpr qreal kUnbounded = 1e6;

// How much room plain text takes at this width in this font, as a label lays it out: as a text
// document (a label that can be selected from draws its text so), or as drawn text, whichever
// needs more.
QSizeF laidOut(const QString &text, const QFont &font, qreal width, bool wrap)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(width);
    const QFontMetrics metrics(font);
    const QRect drawn =
        metrics.boundingRect(QRect(0, 0, int(width), std::numeric_limits<int>::max() / 2),
                             wrap ? Qt::TextWordWrap : 0, text);
    return QSizeF(std::max(document.idealWidth(), qreal(drawn.width())),
                  std::max(document.size().height(), qreal(drawn.height())));
}

// Where a label draws its text: its contents less its margin and its indent.
QRect textArea(const QLabel &label)
{
    QRect area = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(),
                                               -label.margin());
    const int indent = label.indent();
    if (indent > 0) {
        const Qt::Alignment align =
            QStyle::visualAlignment(label.layoutDirection(), label.alignment());
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + indent);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - indent);
    }
    return area;
}

} // namespace

MessageBoxRoom::MessageBoxRoom()
{
    qApp->installEventFilter(this);
}

MessageBoxRoom::~MessageBoxRoom()
{
    qApp->removeEventFilter(this);
}

QStringList MessageBoxRoom::unreadable(const QMessageBox &box)
{
    QStringList problems;
    for (const QLabel *label : box.findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect area = textArea(*label);
        const QSizeF needed =
            laidOut(label->text(), label->font(), area.width(), label->wordWrap());
        if (std::ceil(needed.height()) > area.height() || std::ceil(needed.width()) > area.width())
            problems << QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
                            .arg(label->text())
                            .arg(std::ceil(needed.width()))
                            .arg(std::ceil(needed.height()))
                            .arg(area.width())
                            .arg(area.height());
        // A text wraps only where it must: not into a column a few words wide.
        const QSizeF unwrapped = laidOut(label->text(), label->font(), kUnbounded, false);
        const int floor = std::min(int(std::ceil(unwrapped.width())),
                                   kShortestWrap * QFontMetrics(label->font()).averageCharWidth());
        if (area.width() < floor)
            problems << QStringLiteral("\"%1\" is wrapped at %2 px, less than %3 px")
                            .arg(label->text())
                            .arg(area.width())
                            .arg(floor);
        const QRect inBox(label->mapTo(&box, QPoint(0, 0)), label->size());
        if (!box.rect().contains(inBox))
            problems << QStringLiteral("\"%1\" at %2,%3 %4x%5 is not inside the box, %6x%7")
                            .arg(label->text())
                            .arg(inBox.x())
                            .arg(inBox.y())
                            .arg(inBox.width())
                            .arg(inBox.height())
                            .arg(box.width())
                            .arg(box.height());
    }
    return problems;
}

bool MessageBoxRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            // Once the box has laid itself out for showing, which it does after this event
            // reaches it; before a catcher made earlier answers it, as this filter, made later,
            // sees the event first.
            QPointer<QMessageBox> shown(box);
            QTimer::singleShot(0, box, [this, shown] {
                if (!shown || !shown->isVisible())
                    return;
                ++boxesSeen_;
                problems_ << unreadable(*shown);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
