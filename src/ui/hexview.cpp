/*
 * Walks the runs byte by byte, building an address-labelled line at a time, and for a tooltip
 * wraps the joined lines in preformatted HTML. The overloads for a single address go through the
 * same code as a list of one run.
 */
#include "hexview.h"

#include "commandset.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

constexpr int kByteDigits = 2;
constexpr int kHex = 16;

QString hexDigits(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, kHex, QLatin1Char('0')).toUpper();
}

// Lines kept as they are, each space where it stands, in the fixed-width font by its family.
QString asFixedWidth(const QString &lines)
{
    if (lines.isEmpty())
        return lines;
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // The family stands between single quotes in the style, so a quote within it is escaped for
    // CSS first, then the whole for HTML.
    family.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("<p style=\"white-space:pre; font-family:'%1'\">%2</p>")
        .arg(family.toHtmlEscaped(), lines.toHtmlEscaped());
}

} // namespace

QString HexView::text(const QList<Run> &runs)
{
    QStringList lines;
    int next = 0;
    int onLine = 0;
    for (const Run &run : runs) {
        for (qsizetype i = 0; i < run.bytes.size(); ++i) {
            const int address = run.address + static_cast<int>(i);
            // After two bytes at 40, next is 42: a run at 42 carries on the same line, one at 50
            // opens another.
            if (lines.isEmpty() || address != next || onLine == kLineLength) {
                lines.append(QString::fromLatin1(CommandSet::formatAddress(address)) +
                             QLatin1Char(':'));
                onLine = 0;
            }
            // Goes through uchar because a plain char may be signed, and 0xFF would then be
            // formatted as a negative number.
            lines.last() +=
                QLatin1Char(' ') + hexDigits(static_cast<uchar>(run.bytes.at(i)), kByteDigits);
            next = address + 1;
            ++onLine;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString HexView::text(int address, const QByteArray &bytes)
{
    return text(QList<Run>{{address, bytes}});
}

QString HexView::toolTip(const QList<Run> &runs)
{
    return asFixedWidth(text(runs));
}

QString HexView::toolTip(int address, const QByteArray &bytes)
{
    return asFixedWidth(text(address, bytes));
}
