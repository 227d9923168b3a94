#pragma once

#include <QString>

class QMessageBox;

// Puts a message box's informative text in, as plain text, drawn so that a line never breaks
// inside a path such as a device's ("/dev/ttyUSB0", "/dev/serial/by-id/usb-..."): the box would
// otherwise wrap after any slash or hyphen and show "/dev/ ttyUSB0". What the box holds, and
// copies with Ctrl+C, stays the text as given.
class InformativeText
{
public:
    static void set(QMessageBox &box, const QString &text);

    // The text as drawn: each path's characters joined so that no line breaks inside it.
    static QString unbroken(const QString &text);

    // The label that draws the informative text.
    static const QString kShownName;
};
