#include "linewindow.h"

#include "commandset.h"
#include "controlpicturedelegate.h"
#include "enterclick.h"
#include "informativetext.h"
#include "linefilter.h"
#include "linefilterbar.h"
#include "linefindbar.h"
#include "linerecorder.h"
#include "linetext.h"
#include "outputfile.h"
#include "readerlink.h"
#include "tracewriter.h"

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
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Room between the rows' lines, and between the buttons and the times, in pixels and
// characters.
constexpr int kRowPadding = 2;
constexpr int kButtonGapCharacters = 2;
constexpr int kWindowRows = 24;
// The bytes' columns on a narrow screen keep at least this share of their width.
constexpr int kNarrowestShare = 8;

const QString kCellSeparator = QStringLiteral("\t");
const QString kRowSeparator = QStringLiteral("\n");
const QString kDefaultFile = QStringLiteral("line.trace");
const QString kDefaultLog = QStringLiteral("line.log");
const QString kStartLog = QStringLiteral("L&og...");
const QString kStopLog = QStringLiteral("Stop L&og");

} // namespace

const QString LineWindow::kName = QStringLiteral("lineWindow");

LineWindow::LineWindow(LineRecorder &recorder, const ReaderLink &link, QWidget *parent)
    : LineWindow(std::shared_ptr<LineRecorder>(std::shared_ptr<LineRecorder>(), &recorder), link,
                 parent)
{}

LineWindow::LineWindow(std::shared_ptr<LineRecorder> recorder, const ReaderLink &link,
                       QWidget *parent)
    : QWidget(parent, Qt::Window), recorder_(std::move(recorder)), link_(link),
      model_(new LineModel(*recorder_, this)), view_(new QTableView(this)),
      copyButton_(new QPushButton(QStringLiteral("&Copy"), this)), times_(new QComboBox(this)),
      dropped_(new QLabel(this)), logButton_(new QPushButton(kStartLog, this)),
      findBar_(new LineFindBar(*model_, *view_, *this)),
      filterBar_(new LineFilterBar(*model_, *view_, this)), commandBar_(new OwnCommandBar(this))
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Line"));

    auto *clearButton = new QPushButton(QStringLiteral("C&lear"), this);
    clearButton->setObjectName(QStringLiteral("lineClear"));
    auto *saveButton = new QPushButton(QStringLiteral("&Save As..."), this);
    saveButton->setObjectName(QStringLiteral("lineSaveAs"));
    copyButton_->setObjectName(QStringLiteral("lineCopy"));
    logButton_->setObjectName(QStringLiteral("lineLog"));
    for (QPushButton *button : {clearButton, saveButton, copyButton_, logButton_}) {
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
    setUpView(fixed);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clearButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(copyButton_);
    buttons->addWidget(logButton_);
    buttons->addSpacing(QFontMetrics(fixed).horizontalAdvance(QLatin1Char('0')) *
                        kButtonGapCharacters);
    buttons->addWidget(timesLabel);
    buttons->addWidget(times_);
    buttons->addStretch();
    // Which rows show, and how many went, on a row of their own: beside the buttons they would
    // make the window wider than a small screen.
    auto *rowsShown = new QHBoxLayout;
    rowsShown->addWidget(filterBar_);
    rowsShown->addStretch();
    rowsShown->addWidget(dropped_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(rowsShown);
    layout->addWidget(findBar_);
    layout->addWidget(view_);
    layout->addWidget(commandBar_);

    fitColumnsToScreen();
    resize(defaultSize());

    connect(clearButton, &QPushButton::clicked, this, &LineWindow::clear);
    connect(saveButton, &QPushButton::clicked, this, &LineWindow::askWhereToSave);
    connectControls();
}

void LineWindow::setUpView(const QFont &fixed)
{
    const QFontMetrics metrics(fixed);
    view_->setObjectName(QStringLiteral("lineView"));
    view_->setFont(fixed);
    model_->setFont(fixed);
    view_->setModel(model_);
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
                                                   kRowPadding);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setItemDelegateForColumn(LineModel::Characters, new ControlPictureDelegate(view_));
    sizeColumns();
}

void LineWindow::connectControls()
{
    auto *copyAction = new QAction(this);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view_->addAction(copyAction);

    connect(copyButton_, &QPushButton::clicked, this, &LineWindow::copy);
    connect(copyAction, &QAction::triggered, this, &LineWindow::copy);
    connect(logButton_, &QPushButton::clicked, this, &LineWindow::startOrStopLog);
    log_.setFailureHandler([this](const QString &reason) { logFailed(reason); });
    recorder_->setForward(&log_);
    connect(times_, &QComboBox::currentIndexChanged, this,
            [this] { model_->setTimes(LineModel::Times(times_->currentData().toInt())); });
    connect(model_, &LineModel::aboutToUpdate, this, &LineWindow::beforeUpdate);
    connect(model_, &LineModel::updated, this, &LineWindow::afterUpdate);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LineWindow::updateButtons);
    connect(model_, &QAbstractItemModel::modelReset, this, &LineWindow::updateButtons);
    connect(filterBar_, &LineFilterBar::rowsChosen, this, [this] {
        connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &LineWindow::updateButtons, Qt::UniqueConnection);
        updateButtons();
        findBar_->forgetHit();
    });
    updateButtons();
}

LineWindow::~LineWindow()
{
    // The model goes with the window's children, after the window's own hold on the recorder.
    model_->detach();
    recorder_->setForward(nullptr);
}

int LineWindow::cellWidth(const QStringList &texts) const
{
    // In fractions of a pixel, as the view lays the text out: a width rounded down elides it.
    const QFontMetricsF metrics(view_->font());
    const int margins =
        2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1);
    qreal widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return int(std::ceil(widest)) + margins;
}

void LineWindow::sizeColumns()
{
    using Times = LineModel::Times;
    QHeaderView *columns = view_->horizontalHeader();
    const QFontMetrics headerMetrics(columns->font());
    const int headerMargins =
        2 * columns->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, columns);
    const auto header = [&](const QString &text) {
        return headerMetrics.horizontalAdvance(text) + headerMargins;
    };
    // Each column as wide as the widest text it has: a time of day, or a time since the
    // command of a wait of minutes; a sign; as many bytes as a cell shows with the mark that
    // more came, in hex and as characters.
    const QString more = QStringLiteral("…");
    const int time =
        std::max({cellWidth({QStringLiteral("00:00:00.000"), QStringLiteral("99999.9 ms")}),
                  header(LineModel::timesHeader(Times::OfDay)),
                  header(LineModel::timesHeader(Times::SinceCommand))});
    columns->resizeSection(LineModel::Time, time);
    columns->resizeSection(LineModel::Direction, cellWidth({QStringLiteral("->")}));
    columns->resizeSection(
        LineModel::Hex,
        cellWidth({QStringLiteral("FF ").repeated(LineModel::kMostBytesShown).trimmed() + more}));
    columns->resizeSection(
        LineModel::Characters,
        cellWidth({QString(LineModel::kMostBytesShown, QLatin1Char('0')) + more}));
}

int LineWindow::whatWidth() const
{
    // The event's words: the longest end of a wait, the longest tail set aside, and the port
    // opened with the device it has now.
    QStringList texts = {TraceWriter::nameOf(Reply::End::Aborted),
                         LinkTrace::setAsideText(CommandSet::kReplyTail.limit)};
    for (const CommPort port : {CommPort::One, CommPort::Two}) {
        LineEvent opened;
        opened.kind = LineEvent::Kind::Opened;
        opened.port = port;
        opened.text = link_.device(port);
        texts << LineText::body(opened);
    }
    return cellWidth(texts);
}

void LineWindow::fitColumnsToScreen()
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    const int shortfall = wantedWidth() - shownOn->availableGeometry().width();
    if (shortfall <= 0)
        return;
    // On a screen too narrow for every column whole, the bytes give up their room, the hex and
    // the characters each their share, and the times and the event's words stay whole: a cell
    // cut short ends in "…", and its tooltip has every byte.
    QHeaderView *columns = view_->horizontalHeader();
    const int hex = columns->sectionSize(LineModel::Hex);
    const int characters = columns->sectionSize(LineModel::Characters);
    const int hexShare = shortfall * hex / (hex + characters);
    columns->resizeSection(LineModel::Hex, std::max(hex - hexShare, hex / kNarrowestShare));
    columns->resizeSection(LineModel::Characters, std::max(characters - (shortfall - hexShare),
                                                           characters / kNarrowestShare));
}

int LineWindow::wantedWidth() const
{
    const QHeaderView *columns = view_->horizontalHeader();
    int width = 0;
    for (int column = 0; column < LineModel::What; ++column)
        width += columns->sectionSize(column);
    width += whatWidth();
    // Every column whole beside the scroll bar, inside the view's frame and the window's margins.
    const QMargins margins = layout()->contentsMargins();
    return width + view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth() +
           margins.left() + margins.right();
}

QSize LineWindow::defaultSize() const
{
    int width = wantedWidth();
    // Room for that many rows in the view, beside the bars above and below it.
    const int bars = layout()->sizeHint().height() - view_->sizeHint().height();
    const int height = view_->verticalHeader()->defaultSectionSize() * kWindowRows +
                       view_->horizontalHeader()->sizeHint().height() + 2 * view_->frameWidth() +
                       bars;
    // Never wider than the screen, where one is too narrow for the widest rows.
    const QScreen *shownOn = screen();
    if (shownOn)
        width = std::min(width, shownOn->availableGeometry().width());
    return QSize(width, height);
}

void LineWindow::setCommandSender(OwnCommandBar::Sender sender)
{
    commandBar_->setSender(std::move(sender));
}

void LineWindow::showEvent(QShowEvent *event)
{
    // Sized again once its bars have their final look, which they take only as they are shown.
    if (!shownBefore_) {
        shownBefore_ = true;
        resize(defaultSize());
    }
    following_ = true;
    model_->attach();
    view_->scrollToBottom();
    showDropped();
    QWidget::showEvent(event);
}

void LineWindow::hideEvent(QHideEvent *event)
{
    // Closed, the window costs nothing: the recorder keeps the events without telling anyone.
    model_->detach();
    QWidget::hideEvent(event);
}

// True also when everything fits, as value and maximum are then both 0; a short table therefore
// starts to follow by itself once it outgrows the view.
bool LineWindow::atEnd() const
{
    const QScrollBar *bar = view_->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// Has to run before the rows change: new rows raise the scroll bar's maximum, and a view that
// stood at the end would no longer seem to.
void LineWindow::beforeUpdate()
{
    following_ = atEnd();
    topRow_ = view_->verticalScrollBar()->value();
}

void LineWindow::afterUpdate(int dropped)
{
    // The view scrolls per item, so the bar's value counts rows: with row 100 on top and 30
    // dropped it goes to 70. With row 10 on top the rows on screen are gone themselves, and the
    // view stays at 0.
    if (following_)
        view_->scrollToBottom();
    else
        // Scrolled back, the rows on screen stay there while older ones leave above them.
        view_->verticalScrollBar()->setValue(std::max(0, topRow_ - dropped));
    showDropped();
}

void LineWindow::showDropped()
{
    const qint64 dropped = recorder_->dropped();
    dropped_->setVisible(dropped > 0);
    if (dropped > 0)
        dropped_->setText(QStringLiteral("Kept the last %L1 events; %L2 before them dropped")
                              .arg(recorder_->size())
                              .arg(dropped));
}

void LineWindow::updateButtons()
{
    copyButton_->setEnabled(view_->selectionModel()->hasSelection());
}

void LineWindow::clear()
{
    recorder_->clear();
    model_->update();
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
        const LineEvent *event = LineFilter::eventAt(*model_, row);
        if (!event)
            continue;
        QStringList cells;
        for (int column = 0; column < LineModel::ColumnCount; ++column)
            cells << model_->cellText(*event, column);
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
    // The name in the box is the name written: no suffix is added behind the user's back.
    dialog->selectFile(kDefaultFile);
    connect(dialog, &QFileDialog::fileSelected, this, &LineWindow::save);
    dialog->open();
}

void LineWindow::save(const QString &path)
{
    QString error;
    if (saveTo(path, &error))
        return;
    warn(QStringLiteral("The line could not be saved."), error);
}

void LineWindow::warn(const QString &text, const QString &reason)
{
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    InformativeText::set(box, reason);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void LineWindow::startOrStopLog()
{
    if (log_.isRunning()) {
        stopLog();
        return;
    }
    auto *dialog = new QFileDialog(this, QStringLiteral("Log the Line to"));
    dialog->setObjectName(QStringLiteral("lineLogDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A log goes on after what the file holds, so choosing one that exists replaces nothing.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(kDefaultLog);
    connect(dialog, &QFileDialog::fileSelected, this, &LineWindow::startLog);
    dialog->open();
}

bool LineWindow::startLog(const QString &path)
{
    QString error;
    if (!log_.start(
            path,
            RegularFileCheck::commPorts(link_.device(CommPort::One), link_.device(CommPort::Two)),
            &error)) {
        warn(QStringLiteral("The line could not be logged."),
             QStringLiteral("%1: %2").arg(path, error));
        return false;
    }
    logButton_->setText(kStopLog);
    logButton_->setToolTip(QStringLiteral("Logging to %1").arg(path));
    return true;
}

void LineWindow::stopLog()
{
    log_.stop();
    logButton_->setText(kStartLog);
    logButton_->setToolTip(QString());
}

void LineWindow::logFailed(const QString &reason)
{
    // Told in the middle of the link's event, maybe inside an operation's wait: the log is
    // stopped once that event is done, and the message does not hold the wait up as a modal
    // loop would (the operation's time-outs would run out inside it).
    const QString path = log_.path();
    QTimer::singleShot(0, this, [this, path, reason] {
        if (log_.path() == path)
            stopLog();
        auto *box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("lineLogStopped"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(QString());
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(QStringLiteral("The line log stopped."));
        InformativeText::set(
            *box, QStringLiteral("%1: %2. What was written before is kept.").arg(path, reason));
        box->setStandardButtons(QMessageBox::Ok);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    });
}

bool LineWindow::saveTo(const QString &path, QString *error) const
{
    OutputFile file(path, RegularFileCheck::commPorts(link_.device(CommPort::One),
                                                      link_.device(CommPort::Two)));
    if (file.open() && file.commit(LineText::all(*recorder_).toUtf8()))
        return true;
    *error = QStringLiteral("%1: %2").arg(path, file.error());
    return false;
}
