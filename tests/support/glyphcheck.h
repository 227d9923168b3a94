#pragma once

#include <QFont>
#include <QString>

// Whether every character of the text, drawn on one line in the font, draws as a glyph that
// the font (or the font the system falls back to for it) has, not the "missing glyph" box,
// and takes room on the line. Empty when all do; otherwise what is wrong with the first one
// that does not, for the test's message.
QString undrawable(const QString &text, const QFont &font);
