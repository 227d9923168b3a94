/*
 * Turns a design entry into a Qt widget in two stages: makeControl picks the widget class and the
 * settings its kind needs, then add gives it its name, place, font and accessible name, and
 * shrinks a label's text that would be cut off. Widgets are tied together by objectName: a control
 * finds its frame, and an option line its button and label, by a name that an earlier add set in
 * the same window. A frame therefore has to be added before the controls inside it.
 */
#include "designcontrols.h"

#include "optionlabel.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>

namespace {

Qt::Alignment alignmentOf(Layout::Align align)
{
    switch (align) {
    case Layout::Align::Centre:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Layout::Align::Right:
        return Qt::AlignRight | Qt::AlignTop;
    case Layout::Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// The stand-in fonts are a little wider or taller than the designed ones: where a label's text
// would be cut off, step its size down until it fits.
constexpr qreal kFontStep = 0.25;
constexpr qreal kSmallestPoints = 6.0;
constexpr int kUnbounded = 10000;

bool textFits(const QLabel &label)
{
    const QFontMetrics metrics(label.font());
    if (label.wordWrap()) {
        // The wrapped text is measured as a block in the label's width with height to spare. Its
        // width is checked too, because a single word longer than the line does not wrap and
        // sticks out.
        const QRect needed = metrics.boundingRect(QRect(0, 0, label.width(), kUnbounded),
                                                  Qt::TextWordWrap, label.text());
        return needed.width() <= label.width() && needed.height() <= label.height();
    }
    return metrics.horizontalAdvance(label.text()) <= label.width() &&
           metrics.height() <= label.height();
}

// Goes down a quarter point at a time, but not past kSmallestPoints: from 6.5 it can try 6.25 and
// 6.0, then stops because 5.75 is too small, even if the text still does not fit. A font sized in
// pixels reports -1 points and is left as it is.
void fitText(QLabel &label)
{
    QFont font = label.font();
    while (!textFits(label) && font.pointSizeF() - kFontStep >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - kFontStep);
        label.setFont(font);
    }
}

QWidget *makeControl(const Layout::Control &design, QWidget *parent)
{
    const QString text = QString::fromLatin1(design.text);
    switch (design.kind) {
    case Layout::Kind::Frame:
        return new QGroupBox(parent);
    case Layout::Kind::Label: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(alignmentOf(design.align));
        // Only a label with room for more than one line may wrap.
        label->setWordWrap(design.align == Layout::Align::Centre);
        return label;
    }
    case Layout::Kind::OptionButton:
        return new QRadioButton(parent);
    case Layout::Kind::CommandButton: {
        auto *button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case Layout::Kind::TextBox:
        return new QLineEdit(parent);
    case Layout::Kind::RowBox: {
        auto *row = new QPlainTextEdit(parent);
        // One line of 20 characters fills the box: no wrapping, no scroll bars, no margin.
        row->setLineWrapMode(QPlainTextEdit::NoWrap);
        row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->document()->setDocumentMargin(0);
        // Tab moves on to the next control instead of typing a tab into the row.
        row->setTabChangesFocus(true);
        return row;
    }
    }
    // Each kind above returns its widget. A new kind needs a case of its own, since reaching this
    // point is undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace

void DesignControls::add(QWidget &window, const Layout::Control &design)
{
    QWidget *parent =
        design.parent ? window.findChild<QWidget *>(QString::fromLatin1(design.parent)) : &window;
    QWidget *widget = makeControl(design, parent);
    widget->setObjectName(QString::fromLatin1(design.name));
    widget->setGeometry(Layout::pixels(design.left, design.top, design.width, design.height));
    if (design.face != Layout::Face::Default)
        widget->setFont(Layout::font(design.face));
    if (design.accessibleName)
        widget->setAccessibleName(QString::fromLatin1(design.accessibleName));
    // Comes last, because the fit is measured with the label's final size and font.
    if (auto *label = qobject_cast<QLabel *>(widget))
        fitText(*label);
}

QAbstractButton *DesignControls::addOption(QWidget &window, const Layout::OptionLine &line)
{
    const Layout::Control button = line.button();
    const Layout::Control label = line.label();
    add(window, button);
    add(window, label);
    auto *option = window.findChild<QAbstractButton *>(QString::fromLatin1(button.name));
    new OptionLabel(window.findChild<QLabel *>(QString::fromLatin1(label.name)), option);
    return option;
}
