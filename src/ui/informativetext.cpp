#include "informativetext.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

const QString kInformativeLabel = QStringLiteral("qt_msgbox_informativelabel");
// Not drawn, and no line may break on either side of it.
constexpr QChar kWordJoiner = QChar(0x2060);

// A path starts with a slash, or with ~/, at the start or after a space or an opening bracket or
// quote, and runs to the next space; a full stop, comma, colon, semicolon, closing bracket or
// quote at its end belongs to the sentence.
const QRegularExpression
    kPath(QString::fromLatin1(R"re((?<![^\s("'])~?/\S*?(?=[.,:;)"']*(\s|$)))re"));

} // namespace

const QString InformativeText::kShownName = QStringLiteral("informativeShown");

QString InformativeText::unbroken(const QString &text)
{
    QString shown;
    qsizetype done = 0;
    QRegularExpressionMatchIterator paths = kPath.globalMatch(text);
    while (paths.hasNext()) {
        const QRegularExpressionMatch path = paths.next();
        shown += text.mid(done, path.capturedStart() - done);
        const QString whole = path.captured();
        for (qsizetype i = 0; i < whole.size(); ++i) {
            if (i > 0)
                shown += kWordJoiner;
            shown += whole.at(i);
        }
        done = path.capturedEnd();
    }
    return shown + text.mid(done);
}

void InformativeText::set(QMessageBox &box, const QString &text)
{
    box.setInformativeText(text);
    auto *original = box.findChild<QLabel *>(kInformativeLabel);
    if (!original)
        return;
    original->setTextFormat(Qt::PlainText);
    const QString shown = unbroken(text);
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
    label->setSizePolicy(original->sizePolicy());
    grid->addWidget(label, row, column, rowSpan, columnSpan, original->alignment());
    original->hide();
}
