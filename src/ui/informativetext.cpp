#include "informativetext.h"

#include "messageboxfit.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

const QString kInformativeLabel = QStringLiteral("qt_msgbox_informativelabel");
// Not drawn, and no line may break on either side of it.
constexpr QChar kWordJoiner = QChar(0x2060);
// Where a path longer than a line may break: after it.
constexpr QChar kSlash = QLatin1Char('/');

// A path starts with a slash, or with ~/, at the start or after a space or an opening bracket or
// quote, and runs to the next space; a full stop, comma, colon, semicolon, closing bracket or
// quote at its end belongs to the sentence.
const QRegularExpression
    kPath(QString::fromLatin1(R"re((?<![^\s("'])~?/\S*?(?=[.,:;)"']*(\s|$)))re"));

} // namespace

const QString InformativeText::kShownName = QStringLiteral("informativeShown");

QString InformativeText::unbroken(const QString &text, const QFontMetrics &metrics)
{
    const int widest = MessageBoxFit::widestLine(metrics);
    QString shown;
    qsizetype done = 0;
    QRegularExpressionMatchIterator paths = kPath.globalMatch(text);
    while (paths.hasNext()) {
        const QRegularExpressionMatch path = paths.next();
        shown += text.mid(done, path.capturedStart() - done);
        const QString whole = path.captured();
        const bool breaksAtSlashes = metrics.horizontalAdvance(whole) > widest;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            if (i > 0 && !(breaksAtSlashes && whole.at(i - 1) == kSlash))
                shown += kWordJoiner;
            shown += whole.at(i);
        }
        done = path.capturedEnd();
    }
    return shown + text.mid(done);
}

void InformativeText::set(QMessageBox &box, const QString &text)
{
    if (!box.findChild<MessageBoxFit *>())
        new MessageBoxFit(box);
    box.setInformativeText(text);
    auto *original = box.findChild<QLabel *>(kInformativeLabel);
    if (!original)
        return;
    original->setTextFormat(Qt::PlainText);
    const QString shown = unbroken(text, QFontMetrics(original->font()));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    const int at = grid ? grid->indexOf(original) : -1;
    if (shown == text || at < 0)
        return;
    // The box's own label keeps the text as given, which is what the box answers and copies;
    // this one, in its place, draws it.
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    auto *label = new QLabel(&box);
    label->setObjectName(kShownName);
    label->setTextFormat(Qt::PlainText);
    label->setText(shown);
    label->setWordWrap(true);
    label->setAlignment(original->alignment());
    label->setTextInteractionFlags(original->textInteractionFlags());
    label->setOpenExternalLinks(false);
    label->setContentsMargins(original->contentsMargins());
    label->setIndent(original->indent());
    // As the box sets its own label when it shows: as wide as the column, as high as the lines
    // take at that width.
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    // Filling its cell, as the box's own label does: a cell's alignment would hold the label to
    // its size hint, made for some other width.
    grid->addWidget(label, row, column, rowSpan, columnSpan);
    original->hide();
}
