#pragma once

#include "layout.h"

class QAbstractButton;
class QWidget;

// Makes the main window's controls from their design: each control of its kind, with its
// objectName, place, size, face and text, inside its frame.
class DesignControls
{
public:
    // The control, in its frame when it has one (made before it), else in the window.
    static void add(QWidget &window, const Layout::Control &design);
    // Makes the option line's button and label, the label clicking the button; returns the
    // button.
    static QAbstractButton *addOption(QWidget &window, const Layout::OptionLine &line);
};
