#include "waitbox.h"

#include "layout.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QLabel>

WaitBox::WaitBox(QWidget *parent)
    // A dialog, so that window managers keep it above the main window; a caption and no button
    // is all it asks for (some window managers give it a close or minimise button all the same).
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      label_(new QLabel(this))
{
    const Layout::Window &window = Layout::kWaitBox;
    setObjectName(QString::fromLatin1(window.name));
    setWindowTitle(QString::fromLatin1(window.caption));
    setFixedSize(Layout::pixels(window.width), Layout::pixels(window.height));
    // Owned by the box; it moves the box to its place and keeps it on screen.
    new WindowPlacement(*this, QPoint(Layout::pixels(window.left), Layout::pixels(window.top)));
    // The operator keeps typing in the main window while the box is up.
    setAttribute(Qt::WA_ShowWithoutActivating);

    const Layout::Control &label = Layout::kWaitBoxLabel;
    label_->setObjectName(QString::fromLatin1(label.name));
    label_->setTextFormat(Qt::PlainText);
    label_->setText(QString::fromLatin1(label.text));
    label_->setFont(Layout::font(label.face));
    label_->setGeometry(Layout::pixels(label.left, label.top, label.width, label.height));
}

void WaitBox::closeEvent(QCloseEvent *event)
{
    // Closed by hand, the box would be gone while the operation goes on talking to the card.
    event->ignore();
}

void WaitBox::setMessage(const QString &text, const QString &caption)
{
    label_->setText(text);
    setWindowTitle(caption);
}
