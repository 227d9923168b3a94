#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QMenu;
class QWidget;

// The right-click menus of the main window outside the port options, each ending with an entry
// the window gives (its "Line"): the window's own menu, anywhere a control has no menu of its
// own, and the text boxes' usual edit menus, which keep every entry they had. Each opens from the
// keyboard too, with the Menu key or Shift+F10, for the control that has the focus.
class ContextMenus : public QObject
{
    Q_OBJECT

public:
    ContextMenus(QWidget &window, QAction *entry);

    // A QLineEdit or QPlainTextEdit, whose edit menu gets the entry as its last.
    void addTextBox(QWidget *box);

    static const QString kWindowMenuName;
    static const QString kTextMenuName;

private:
    void showFocusMenu();
    void showWindowMenu(QPoint position);
    void showTextMenu(QWidget *box, QPoint position);
    void popUp(QMenu *menu, QPoint globalPosition);

    QWidget &window_;
    QAction *entry_;
};
