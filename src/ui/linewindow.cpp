#include "linewindow.h"

#include "enterclick.h"
#include "informativetext.h"
#include "linefilter.h"
#include "linefilterbar.h"
#include "linefindbar.h"
#include "linerecorder.h"
#include "linetext.h"
#include "outputfile.h"
#include "readerlink.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// Column widths in characters of the fixed-width font: a time of day with its milliseconds, a
// sign, sixteen bytes in hex and as characters; the event's own words take the rest.
constexpr int kTimeCharacters = 14;
constexpr int kSignCharacters = 4;
constexpr int kBytesShown = 16;
constexpr int kHexCharactersPerByte = 3;
constexpr int kWhatCharacters = 34;
// Room for the cell's margins and the grid, in characters.
constexpr int kCellPadding = 2;
constexpr int kWindowRows = 24;

const QString kCellSeparator = QStringLiteral("\t");
const QString kRowSeparator = QStringLiteral("\n");
const QString kDefaultFile = QStringLiteral("line.trace");
const QString kSuffix = QStringLiteral("trace");

int widthOf(const QFontMetrics &metrics, int characters)
{
    return metrics.horizontalAdvance(QChar('0')) * (characters + kCellPadding);
}

} // namespace

const QString LineWindow::kName = QStringLiteral("lineWindow");

LineWindow::LineWindow(LineRecorder &recorder, const ReaderLink &link, QWidget *parent)
    : QWidget(parent, Qt::Window), recorder_(recorder), link_(link), model_(recorder, this),
      view_(new QTableView(this)), copyButton_(new QPushButton(QStringLiteral("&Copy"), this)),
      times_(new QComboBox(this)), dropped_(new QLabel(this)),
      findBar_(new LineFindBar(model_, *view_, *this)),
      filterBar_(new LineFilterBar(model_, *view_, this)), commandBar_(new OwnCommandBar(this))
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Line"));

    auto *clearButton = new QPushButton(QStringLiteral("C&lear"), this);
    clearButton->setObjectName(QStringLiteral("lineClear"));
    auto *saveButton = new QPushButton(QStringLiteral("&Save As..."), this);
    saveButton->setObjectName(QStringLiteral("lineSaveAs"));
    copyButton_->setObjectName(QStringLiteral("lineCopy"));
    for (QPushButton *button : {clearButton, saveButton, copyButton_}) {
        button->setAutoDefault(false);
        new EnterClick(button);
    }
    times_->setObjectName(QStringLiteral("lineTimes"));
    times_->addItem(QStringLiteral("Time of day"), int(LineModel::Times::OfDay));
    times_->addItem(QStringLiteral("Time since the command"), int(LineModel::Times::SinceCommand));
    auto *timesLabel = new QLabel(QStringLiteral("&Times:"), this);
    timesLabel->setBuddy(times_);
    dropped_->setObjectName(QStringLiteral("lineDropped"));
    dropped_->hide();

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(fixed);
    view_->setObjectName(QStringLiteral("lineView"));
    view_->setFont(fixed);
    model_.setFont(fixed);
    view_->setModel(&model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->setTextElideMode(Qt::ElideRight);
    view_->verticalHeader()->hide();
    // Every row one line of the same height, which the view then never has to measure.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(metrics.height() + metrics.leading() +
                                                   kCellPadding);
    QHeaderView *columns = view_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    columns->resizeSection(LineModel::Time, widthOf(metrics, kTimeCharacters));
    columns->resizeSection(LineModel::Direction, widthOf(metrics, kSignCharacters));
    columns->resizeSection(LineModel::Hex, widthOf(metrics, kBytesShown * kHexCharactersPerByte));
    columns->resizeSection(LineModel::Characters, widthOf(metrics, kBytesShown));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clearButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(copyButton_);
    buttons->addSpacing(metrics.horizontalAdvance(QChar('0')) * kCellPadding);
    buttons->addWidget(timesLabel);
    buttons->addWidget(times_);
    buttons->addSpacing(metrics.horizontalAdvance(QChar('0')) * kCellPadding);
    buttons->addWidget(filterBar_);
    buttons->addStretch();
    buttons->addWidget(dropped_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(findBar_);
    layout->addWidget(view_);
    layout->addWidget(commandBar_);

    int width = 0;
    for (int column = 0; column < LineModel::What; ++column)
        width += columns->sectionSize(column);
    width += widthOf(metrics, kWhatCharacters);
    resize(width, view_->verticalHeader()->defaultSectionSize() * kWindowRows);

    auto *copyAction = new QAction(this);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view_->addAction(copyAction);

    connect(clearButton, &QPushButton::clicked, this, &LineWindow::clear);
    connect(saveButton, &QPushButton::clicked, this, &LineWindow::askWhereToSave);
    connect(copyButton_, &QPushButton::clicked, this, &LineWindow::copy);
    connect(copyAction, &QAction::triggered, this, &LineWindow::copy);
    connect(times_, &QComboBox::currentIndexChanged, this,
            [this] { model_.setTimes(LineModel::Times(times_->currentData().toInt())); });
    connect(&model_, &LineModel::aboutToUpdate, this, &LineWindow::beforeUpdate);
    connect(&model_, &LineModel::updated, this, &LineWindow::afterUpdate);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LineWindow::updateButtons);
    connect(&model_, &QAbstractItemModel::modelReset, this, &LineWindow::updateButtons);
    connect(filterBar_, &LineFilterBar::rowsChosen, this, [this] {
        connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &LineWindow::updateButtons, Qt::UniqueConnection);
        updateButtons();
        findBar_->forgetHit();
    });
    updateButtons();
}

void LineWindow::setCommandSender(OwnCommandBar::Sender sender)
{
    commandBar_->setSender(std::move(sender));
}

void LineWindow::showEvent(QShowEvent *event)
{
    following_ = true;
    model_.attach();
    view_->scrollToBottom();
    showDropped();
    QWidget::showEvent(event);
}

void LineWindow::hideEvent(QHideEvent *event)
{
    // Closed, the window costs nothing: the recorder keeps the events without telling anyone.
    model_.detach();
    QWidget::hideEvent(event);
}

bool LineWindow::atEnd() const
{
    const QScrollBar *bar = view_->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LineWindow::beforeUpdate()
{
    following_ = atEnd();
    topRow_ = view_->verticalScrollBar()->value();
}

void LineWindow::afterUpdate(int dropped)
{
    if (following_)
        view_->scrollToBottom();
    else
        // Scrolled back, the rows on screen stay there while older ones leave above them.
        view_->verticalScrollBar()->setValue(std::max(0, topRow_ - dropped));
    showDropped();
}

void LineWindow::showDropped()
{
    const qint64 dropped = recorder_.dropped();
    dropped_->setVisible(dropped > 0);
    if (dropped > 0)
        dropped_->setText(QStringLiteral("Kept the last %L1 events; %L2 before them dropped")
                              .arg(recorder_.capacity())
                              .arg(dropped));
}

void LineWindow::updateButtons()
{
    copyButton_->setEnabled(view_->selectionModel()->hasSelection());
}

void LineWindow::clear()
{
    recorder_.clear();
    model_.update();
}

void LineWindow::copy()
{
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &one, const QModelIndex &other) {
        return one.row() < other.row();
    });
    QStringList lines;
    for (const QModelIndex &row : rows) {
        const LineEvent *event = LineFilter::eventAt(model_, row);
        if (!event)
            continue;
        QStringList cells;
        for (int column = 0; column < LineModel::ColumnCount; ++column)
            cells << model_.cellText(*event, column);
        lines << cells.join(kCellSeparator);
    }
    QApplication::clipboard()->setText(lines.join(kRowSeparator) + kRowSeparator);
}

void LineWindow::askWhereToSave()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Save the Line"));
    dialog->setObjectName(QStringLiteral("lineSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(kSuffix);
    dialog->selectFile(kDefaultFile);
    connect(dialog, &QFileDialog::fileSelected, this, &LineWindow::save);
    dialog->open();
}

void LineWindow::save(const QString &path)
{
    QString error;
    if (saveTo(path, &error))
        return;
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("The line could not be saved."));
    InformativeText::set(box, error);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool LineWindow::saveTo(const QString &path, QString *error) const
{
    OutputFile file(path, RegularFileCheck::commPorts(link_.device(CommPort::One),
                                                      link_.device(CommPort::Two)));
    if (file.open() && file.commit(LineText::all(recorder_).toUtf8()))
        return true;
    *error = QStringLiteral("%1: %2").arg(path, file.error());
    return false;
}
