/*
 * Remembers whether the window had a cursor of its own, so that one without goes back to
 * inheriting.
 */
#include "busycursor.h"

#include <QWidget>

BusyCursor::BusyCursor(QWidget &window)
    : window_(window), hadCursor_(window.testAttribute(Qt::WA_SetCursor)),
      previous_(window.cursor())
{
    window_.setCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor()
{
    if (hadCursor_)
        window_.setCursor(previous_);
    else
        window_.unsetCursor();
}
