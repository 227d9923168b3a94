#include "msgform.h"

#include "layout.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QLabel>

msgform::msgform(QWidget *parent)
    // A dialog, so that window managers keep it above the main window; a caption and no button
    // is all it asks for (some window managers give it a close or minimise button all the same).
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(this))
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
    Label1->setObjectName(QString::fromLatin1(label.name));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(QString::fromLatin1(label.text));
    Label1->setFont(Layout::font(label.face));
    Label1->setGeometry(Layout::pixels(label.left, label.top, label.width, label.height));
}

void msgform::closeEvent(QCloseEvent *event)
{
    // Closed by hand, the box would be gone while the operation goes on talking to the card.
    event->ignore();
}
