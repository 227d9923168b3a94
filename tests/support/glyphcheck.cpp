/*
 * Lays the text out as a single line and then examines the glyphs the layout chose for it. The
 * public function builds the layout; its namesake in the unnamed namespace walks the glyph runs
 * and stops at the first fault.
 */
#include "glyphcheck.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace {

// A layout line wide enough for any text the window shows.
constexpr qreal kWideLine = 100000;
// The index a font gives a character it has no glyph for.
constexpr quint32 kMissingGlyph = 0;

QString undrawable(const QTextLayout &layout, qsizetype characters)
{
    qsizetype glyphs = 0;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(indexes);
        // A run holds glyphs of one font, so fallback fonts give further runs: i restarts with
        // each, while glyphs counts on.
        for (qsizetype i = 0; i < indexes.size(); ++i, ++glyphs) {
            if (indexes.at(i) == kMissingGlyph)
                return QStringLiteral("glyph %1 is missing from %2")
                    .arg(glyphs)
                    .arg(run.rawFont().familyName());
            if (advances.at(i).x() <= 0)
                return QStringLiteral("glyph %1 takes no room").arg(glyphs);
        }
    }
    // The caller passes the number of UTF-16 units, so a ligature that draws two letters as 1
    // glyph is reported.
    if (glyphs != characters)
        return QStringLiteral("%1 glyphs for %2 characters").arg(glyphs).arg(characters);
    return QString();
}

} // namespace

QString undrawable(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(kWideLine);
    layout.endLayout();
    if (layout.lineCount() != 1)
        return QStringLiteral("%1 lines").arg(layout.lineCount());
    return undrawable(layout, text.size());
}
