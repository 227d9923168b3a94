#include "contextmenus.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QWidget>

const QString ContextMenus::kWindowMenuName = QStringLiteral("windowMenu");
const QString ContextMenus::kTextMenuName = QStringLiteral("textMenu");

ContextMenus::ContextMenus(QWidget &window, QAction *entry)
    : QObject(&window), window_(window), entry_(entry)
{
    // The controls without a menu of their own pass a right-click on to the window.
    window_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&window_, &QWidget::customContextMenuRequested, this, &ContextMenus::showWindowMenu);
    // The other key for a menu, where a keyboard has no Menu key; Qt itself knows only that one.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window_);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this, &ContextMenus::showFocusMenu);
}

void ContextMenus::addTextBox(QWidget *box)
{
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal carries only a position, so the lambda brings the box along.
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint &position) { showTextMenu(box, position); });
}

void ContextMenus::showFocusMenu()
{
    QWidget *focus = window_.focusWidget();
    if (!focus || !focus->isEnabled())
        focus = &window_;
    // Where the Menu key puts it: at the text cursor, or in the middle of a control without one.
    const QPoint inside = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, inside, focus->mapToGlobal(inside));
    QApplication::sendEvent(focus, &event);
}

void ContextMenus::showWindowMenu(QPoint position)
{
    auto *menu = new QMenu(&window_);
    menu->setObjectName(kWindowMenuName);
    // addAction() does not hand over ownership, so the entry outlives the menus it is put in.
    menu->addAction(entry_);
    popUp(menu, window_.mapToGlobal(position));
}

void ContextMenus::showTextMenu(QWidget *box, QPoint position)
{
    QMenu *menu = nullptr;
    QPoint global;
    if (auto *line = qobject_cast<QLineEdit *>(box)) {
        menu = line->createStandardContextMenu();
        global = line->mapToGlobal(position);
    } else if (auto *rows = qobject_cast<QPlainTextEdit *>(box)) {
        // A scroll area tells the position in its viewport, where the text is.
        menu = rows->createStandardContextMenu(position);
        global = rows->viewport()->mapToGlobal(position);
    }
    // A widget of neither type gets no menu.
    if (!menu)
        return;
    menu->setObjectName(kTextMenuName);
    menu->addSeparator();
    menu->addAction(entry_);
    popUp(menu, global);
}

void ContextMenus::popUp(QMenu *menu, QPoint globalPosition)
{
    // popup() returns at once, so the menu has to be freed by its own closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}
