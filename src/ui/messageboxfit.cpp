#include "messageboxfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace {

const QString kMainLabel = QStringLiteral("qt_msgbox_label");

// A line of this many characters of average width, a terminal's, still reads as one; longer ones
// wrap. The longest device names users have (a /dev/serial/by-id/ name of some sixty characters)
// fit with room to spare.
constexpr int kReadableCharacters = 80;
// The title bar round the title, in lines of the title's height: the window menu, iconify,
// maximise and close buttons, each about as wide as the bar is high, and some room on either
// side of the title.
constexpr int kTitleBarLines = 6;
// Window titles are commonly drawn bold.
constexpr bool kTitleBold = true;

// The width of the label's longest line, laid out as the label lays out its text: the sum of
// the characters' advances can come out a pixel short of that, enough to wrap the last word.
int naturalWidth(const QLabel &label)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label.font());
    document.setPlainText(label.text());
    return static_cast<int>(std::ceil(document.idealWidth()));
}

} // namespace

MessageBoxFit::MessageBoxFit(QMessageBox &box) : QObject(&box), box_(box)
{
    box_.installEventFilter(this);
}

int MessageBoxFit::widestLine(const QFontMetrics &metrics)
{
    return kReadableCharacters * metrics.averageCharWidth();
}

bool MessageBoxFit::eventFilter(QObject *watched, QEvent *event)
{
    // Before the box lays itself out for showing, which it does in its own show handler.
    if (watched == &box_ && (event->type() == QEvent::Show || event->type() == QEvent::FontChange))
        fit();
    return QObject::eventFilter(watched, event);
}

QString MessageBoxFit::shownTitle() const
{
    // An empty title is shown as the program's name, and a program's display name, when one is
    // set, goes after a title of the box's own.
    const QString program = QGuiApplication::applicationDisplayName();
    const QString title = box_.windowTitle();
    if (title.isEmpty() || title.endsWith(program))
        return title.isEmpty() ? program : title;
    return title + QStringLiteral(" \u2014 ") + program;
}

void MessageBoxFit::fit()
{
    QFont titleFont = box_.font();
    titleFont.setBold(kTitleBold);
    const QFontMetrics titleMetrics(titleFont);
    const int titleNeeds =
        titleMetrics.horizontalAdvance(shownTitle()) + kTitleBarLines * titleMetrics.height();

    for (QLabel *label : box_.findChildren<QLabel *>()) {
        if (label->isHidden() || label->text().isEmpty())
            continue;
        const QFontMetrics metrics(label->font());
        const int widest = widestLine(metrics);
        const int natural = naturalWidth(*label);
        if (label->objectName() == kMainLabel) {
            // The box decides whether its main text wraps, from the room that text needs
            // unwrapped: held to less it would be cut, not wrapped. A text longer than a line is
            // wrapped by the box at a width that takes in the title as well.
            if (natural <= widest)
                label->setMinimumWidth(std::max(natural, titleNeeds));
            continue;
        }
        if (label->wordWrap())
            label->setMinimumWidth(std::max(std::min(natural, widest), titleNeeds));
    }
}
