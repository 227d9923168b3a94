#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

// The texts of a menu's entries that are checked, in the order the menu has them.
inline QStringList checkedTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (action->isChecked())
            texts << action->text();
    }
    return texts;
}
