#pragma once

#include "layout.h"

#include <QPoint>

// Where a control of the main window stands by its design, for a test that clicks the real
// program's window from outside, where the controls themselves cannot be asked.
namespace DesignPlace {

// The control of that name in the main window's table; nullptr when there is none.
const Layout::Control *control(const char *name);
// The middle of the control on the screen, its window's client area starting at clientTopLeft.
QPoint middle(QPoint clientTopLeft, const Layout::Control &control);

} // namespace DesignPlace
