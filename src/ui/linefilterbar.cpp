/*
 * Puts a choice of rows in force by switching the view between the model itself and the filter
 * over it. A choice sets the filter first, then gives the view its model, and then brings back the
 * row that was current. Rows that come or go in either model have the hidden ones counted again,
 * so the label keeps up between choices.
 */
#include "linefilterbar.h"

#include "linemodel.h"
#include "owncommand.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

namespace {

using Show = LineFilter::Show;

// The operation is compared whole, case included, with the name an operation started under; one
// spelt otherwise would show no rows.
struct Choice
{
    const char *text;
    Show show;
    // The operation's name as the rows show it, for Show::Operation.
    QString operation;
};

const QList<Choice> &choices()
{
    static const QList<Choice> all = {
        {"All rows", Show::All, QString()},
        {"Failures and time-outs", Show::Failures, QString()},
        {"Sent only", Show::Sent, QString()},
        {"Received only", Show::Received, QString()},
        {"Only identify", Show::Operation, QStringLiteral("identify")},
        {"Only write", Show::Operation, QStringLiteral("write")},
        {"Only read", Show::Operation, QStringLiteral("read")},
        {"Only dump", Show::Operation, QStringLiteral("dump")},
        {"Only own commands", Show::Operation, OwnCommand::kTraceName},
    };
    return all;
}

} // namespace

LineFilterBar::LineFilterBar(LineModel &model, QTableView &view, QWidget *parent)
    : QWidget(parent), model_(model), view_(view), filter_(new LineFilter(model, this)),
      choice_(new QComboBox(this)), hidden_(new QLabel(this))
{
    choice_->setObjectName(QStringLiteral("lineFilter"));
    // Items go in list order, since choose() takes the box's index as the index into choices().
    for (const Choice &choice : choices())
        choice_->addItem(QString::fromLatin1(choice.text));
    auto *label = new QLabel(QStringLiteral("Sho&w:"), this);
    label->setBuddy(choice_);
    hidden_->setObjectName(QStringLiteral("lineHidden"));
    hidden_->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->addWidget(label);
    layout->addWidget(choice_);
    layout->addWidget(hidden_);

    // Connected once the items are in: the first addItem() moves the index from -1 to 0 and would
    // run choose() during construction.
    connect(choice_, &QComboBox::currentIndexChanged, this, &LineFilterBar::choose);
    // Both models are needed: a row the filter rejects changes only the model's count. With 4 of
    // 10 rows shown, 6 are hidden; a rejected eleventh makes it 7 of 11.
    for (QAbstractItemModel *rows :
         {static_cast<QAbstractItemModel *>(&model_), static_cast<QAbstractItemModel *>(filter_)}) {
        connect(rows, &QAbstractItemModel::rowsInserted, this, &LineFilterBar::showHidden);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &LineFilterBar::showHidden);
        connect(rows, &QAbstractItemModel::modelReset, this, &LineFilterBar::showHidden);
    }
    connect(filter_, &QAbstractItemModel::layoutChanged, this, &LineFilterBar::showHidden);
}

void LineFilterBar::choose()
{
    const Choice &choice = choices().at(choice_->currentIndex());
    // Kept as a row of the model, and read before setShow(), which may drop the filter's rows that
    // the view's index points to.
    const int current =
        view_.currentIndex().isValid() ? LineFilter::sourceRow(view_.currentIndex()) : -1;
    filter_->setShow(choice.show, choice.operation);
    QAbstractItemModel *shown =
        choice.show == Show::All ? static_cast<QAbstractItemModel *>(&model_) : filter_;
    if (view_.model() != shown) {
        // The view makes a selection model for the new model and leaves the old one to us.
        QItemSelectionModel *old = view_.selectionModel();
        view_.setModel(shown);
        old->deleteLater();
    }
    // The row that was current stays in sight when the filter lets it through.
    QModelIndex row = current >= 0 ? model_.index(current, 0) : QModelIndex();
    // A row the filter rejects maps to an invalid index, which sends the view to its end below.
    if (row.isValid() && shown == filter_)
        row = filter_->mapFromSource(row);
    if (row.isValid()) {
        view_.setCurrentIndex(row);
        view_.scrollTo(row);
    } else {
        view_.scrollToBottom();
    }
    showHidden();
    emit rowsChosen();
}

void LineFilterBar::showHidden()
{
    const int hidden = filter_->show() == Show::All ? 0 : model_.rowCount() - filter_->rowCount();
    hidden_->setVisible(hidden > 0);
    hidden_->setText(QStringLiteral("%L1 of %L2 rows hidden").arg(hidden).arg(model_.rowCount()));
}
