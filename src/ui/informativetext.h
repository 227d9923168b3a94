#pragma once

#include <QString>

class QFontMetrics;
class QMessageBox;

// Puts a message box's informative text in, as plain text, drawn so that a line never breaks
// inside a path such as a device's ("/dev/ttyUSB0", "/dev/serial/by-id/usb-..."): the box would
// otherwise wrap after any slash or hyphen and show "/dev/ ttyUSB0". Only a path longer than a
// line may break, and only after one of its slashes. What the box holds, and copies with Ctrl+C,
// stays the text as given. The box is laid out for the whole text and its title (MessageBoxFit).
class InformativeText
{
public:
    static void set(QMessageBox &box, const QString &text);

    // The text as drawn in this font: each path's characters joined so that no line breaks
    // inside it, but after a slash of a path wider than a line.
    static QString unbroken(const QString &text, const QFontMetrics &metrics);

    // The label that draws the informative text.
    static const QString kShownName;
};
