#include "msgform.h"

#include "layout.h"

#include <QLabel>

msgform::msgform(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(this))
{
    const Layout::Window &window = Layout::kWaitBox;
    setObjectName(QString::fromLatin1(window.name));
    setWindowTitle(QString::fromLatin1(window.caption));
    move(Layout::pixels(window.left), Layout::pixels(window.top));
    setFixedSize(Layout::pixels(window.width), Layout::pixels(window.height));
    // The operator keeps typing in the main window while the box is up.
    setAttribute(Qt::WA_ShowWithoutActivating);

    const Layout::Control &label = Layout::kWaitBoxLabel;
    Label1->setObjectName(QString::fromLatin1(label.name));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(QString::fromLatin1(label.text));
    Label1->setFont(Layout::font(label.face));
    Label1->setGeometry(Layout::pixels(label.left, label.top, label.width, label.height));
}
