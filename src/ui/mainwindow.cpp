#include "mainwindow.h"

#include "busycursor.h"
#include "contextmenus.h"
#include "designcontrols.h"
#include "enterclick.h"
#include "failuredetail.h"
#include "hexview.h"
#include "informativetext.h"
#include "layout.h"
#include "linewindow.h"
#include "linktrace.h"
#include "messageboxfit.h"
#include "shownbytes.h"
#include "waitbox.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <algorithm>

namespace {

// The dump's rows from the first bytes on, each showing 20 of them.
const char *const kDumpRows[] = {
    "Text7", "Text6", "Text9", "Text8", "Text11", "Text10", "Text13", "Text12",
};

// Deliberately not the order above: the dump has always emptied the last two rows the other
// way round.
const char *const kDumpRowsEmptied[] = {
    "Text7", "Text6", "Text9", "Text8", "Text11", "Text10", "Text12", "Text13",
};

const char *const kIdentification = "Text1";
const char *const kWriteAddress = "Text2";
const char *const kWriteData = "Text3";
const char *const kReadData = "Text4";
const char *const kReadAddress = "Text5";

const char *const kDigitsOnly = "[0-9]*";
const QString kLineEntryName = QStringLiteral("showLine");

constexpr CommPort kDefaultPort = OperationRequest::kDefaultPort;
constexpr CommandSet::Device kDefaultDevice = OperationRequest::kDefaultDevice;

// The text of a dump row as it was set: toPlainText() would turn a no-break space into a space.
QString rowText(const QPlainTextEdit &row)
{
    QString text = row.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar::LineFeed);
    return text;
}

// Bytes as a box shows them.
QString shownText(const QByteArray &bytes)
{
    return ShownBytes::shown(QString::fromLatin1(bytes));
}

// A text longer than the box shows its start, not its end.
void setLineText(QLineEdit &line, const QString &text)
{
    line.setText(text);
    line.setCursorPosition(0);
}

} // namespace

MainWindow::MainWindow(const QString &port1Device, const QString &port2Device, QWidget *parent)
    : QWidget(parent), lineRecorder_(std::make_shared<LineRecorder>()), link_(new ReaderLink(this)),
      operations_(*link_, *this)
{
    link_->setDevice(CommPort::One, port1Device);
    link_->setDevice(CommPort::Two, port2Device);
    // The rest of a reply is set aside while the window takes the next click: an operation
    // started meanwhile shows its wait box at once and sends only once the line is quiet.
    link_->setTailOnClose(ReaderLink::TailOnClose::InBackground);
    connect(link_, &ReaderLink::settled, this, &MainWindow::onLineSettled);
    traces_.add(lineRecorder_.get());
    link_->setTrace(&traces_);
    buildControls();
    selectDefaults();
}

// Where WaitBox is whole, for the box's pointer.
MainWindow::~MainWindow() = default;

template <class T> T *MainWindow::control(const char *name) const
{
    return findChild<T *>(QString::fromLatin1(name));
}

void MainWindow::buildControls()
{
    const Layout::Window &window = Layout::kMainWindow;
    setObjectName(QString::fromLatin1(window.name));
    setWindowTitle(QString::fromLatin1(window.caption));
    setFixedSize(Layout::pixels(window.width), Layout::pixels(window.height));
    // Owned by the window; it moves the window to its place and keeps it on screen.
    new WindowPlacement(*this, QPoint(Layout::pixels(window.left), Layout::pixels(window.top)));

    // The frames first, so that every control's frame exists when the control is made; then the
    // options, so that the first port option leads the focus chain and takes the focus when the
    // window opens: a text box there would blink its cursor, waking the idle program.
    const auto addControls = [this](bool frames) {
        for (int i = 0; i < Layout::kMainControlCount; ++i) {
            const Layout::Control &design = Layout::kMainControls[i];
            if ((design.kind == Layout::Kind::Frame) == frames)
                DesignControls::add(*this, design);
        }
    };
    addControls(true);
    portChooser_ = new PortChooser(*link_, *this);
    for (int i = 0; i < Layout::kPortOptionCount; ++i) {
        const Layout::PortOption &port = Layout::kPortOptions[i];
        QAbstractButton *option = DesignControls::addOption(*this, port.line);
        portOptions_.emplace_back(option, port.port);
        portChooser_->addPort(port.port, option, control(port.line.labelName));
    }
    for (int i = 0; i < Layout::kDeviceOptionCount; ++i) {
        const Layout::DeviceOption &device = Layout::kDeviceOptions[i];
        deviceOptions_.emplace_back(DesignControls::addOption(*this, device.line), device.device);
    }
    addControls(false);

    for (int i = 1; i < Layout::kTabOrderCount; ++i)
        setTabOrder(control(Layout::kTabOrder[i - 1]), control(Layout::kTabOrder[i]));

    identificationEdit_ = control<QLineEdit>(kIdentification);
    writeAddressEdit_ = control<QLineEdit>(kWriteAddress);
    writeDataEdit_ = control<QLineEdit>(kWriteData);
    readDataEdit_ = control<QLineEdit>(kReadData);
    readAddressEdit_ = control<QLineEdit>(kReadAddress);
    for (const char *row : kDumpRows)
        dumpRows_.push_back(control<QPlainTextEdit>(row));

    writeAddressEdit_->setMaxLength(CommandSet::kWriteAddressDigits);
    // Typing goes through the key filter; this keeps pasted text to digits as well.
    writeAddressEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kDigitsOnly)), writeAddressEdit_));
    writeAddressEdit_->installEventFilter(this);

    connect(control<QPushButton>("Command1"), &QPushButton::clicked, this,
            &MainWindow::onIdentifyClicked);
    connect(control<QPushButton>("Command2"), &QPushButton::clicked, this,
            &MainWindow::onWriteClicked);
    connect(control<QPushButton>("Command3"), &QPushButton::clicked, this,
            &MainWindow::onReadClicked);
    connect(control<QPushButton>("Command4"), &QPushButton::clicked, this,
            &MainWindow::onDumpClicked);
    for (QPushButton *button : findChildren<QPushButton *>())
        new EnterClick(button);

    lineEntry_ = new QAction(QStringLiteral("&Line"), this);
    lineEntry_->setObjectName(kLineEntryName);
    lineEntry_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    lineEntry_->setShortcutContext(Qt::WindowShortcut);
    addAction(lineEntry_);
    connect(lineEntry_, &QAction::triggered, this, &MainWindow::showLineWindow);
    portChooser_->setLastEntry(lineEntry_);
    auto *menus = new ContextMenus(*this, lineEntry_);
    for (QLineEdit *box : findChildren<QLineEdit *>())
        menus->addTextBox(box);
    for (QPlainTextEdit *box : dumpRows_)
        menus->addTextBox(box);
}

void MainWindow::selectDefaults()
{
    for (const auto &[option, port] : portOptions_)
        option->setChecked(port == kDefaultPort);
    for (const auto &[option, device] : deviceOptions_)
        option->setChecked(device == kDefaultDevice);
}

void MainWindow::onIdentifyClicked()
{
    runOperation(Operation::Identify, portRequest());
}

void MainWindow::onWriteClicked()
{
    runOperation(Operation::Write, request(CommandSet::Access::Write));
}

void MainWindow::onReadClicked()
{
    runOperation(Operation::Read, request(CommandSet::Access::Read));
}

void MainWindow::onDumpClicked()
{
    runOperation(Operation::Dump, request(CommandSet::Access::Dump));
}

void MainWindow::runOperation(Operation operation, const OperationRequest &request)
{
    // The window is on its way out: nothing more starts.
    if (closeRequested_)
        return;
    const BusyCursor busy(*this);
    operations_.run(operation, request);
}

OperationRequest MainWindow::portRequest() const
{
    OperationRequest request;
    // Each selected option counts, the last one tested winning; the option groups keep one
    // selected, so this matters only to keep the order the operations have always tested in.
    for (const auto &[option, port] : portOptions_) {
        if (option->isChecked())
            request.port = port;
    }
    return request;
}

OperationRequest MainWindow::request(CommandSet::Access access) const
{
    OperationRequest request = portRequest();
    for (const CommandSet::Device device : CommandSet::reader().testOrder(access)) {
        const auto chosen =
            std::find_if(deviceOptions_.begin(), deviceOptions_.end(),
                         [device](const auto &entry) { return entry.second == device; });
        if (chosen != deviceOptions_.end() && chosen->first->isChecked())
            request.device = device;
    }
    request.address =
        access == CommandSet::Access::Write ? writeAddressEdit_->text() : readAddressEdit_->text();
    request.data = writeDataEdit_->text();
    return request;
}

QString MainWindow::fieldText(const QString &objectName) const
{
    QWidget *widget = findChild<QWidget *>(objectName);
    const bool readerBytes =
        widget == identificationEdit_ || widget == readDataEdit_ ||
        std::find(dumpRows_.begin(), dumpRows_.end(), widget) != dumpRows_.end();
    QString text;
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        text = line->text();
    else if (auto *row = qobject_cast<QPlainTextEdit *>(widget))
        text = rowText(*row);
    return readerBytes ? ShownBytes::raw(text) : text;
}

void MainWindow::addressTrimmed(Operation operation, const QString &address)
{
    setLineText(operation == Operation::Write ? *writeAddressEdit_ : *readAddressEdit_, address);
}

void MainWindow::identificationShown(const QByteArray &identification)
{
    setLineText(*identificationEdit_, shownText(identification));
    identificationEdit_->setToolTip(HexView::toolTip(0, identification));
}

void MainWindow::readCleared()
{
    setLineText(*readDataEdit_, QString());
    readBytes_.clear();
    readDataEdit_->setToolTip(QString());
}

void MainWindow::readStartsAt(int address)
{
    nextReadAddress_ = address;
}

void MainWindow::bytesRead(const QByteArray &bytes)
{
    // After the read data as it stands: the operator may have typed in the box meanwhile.
    const QString standing = ShownBytes::raw(readDataEdit_->text());
    setLineText(*readDataEdit_, ShownBytes::shown(standing + QString::fromLatin1(bytes)));
    // The tooltip holds the reader's bytes at their addresses, not what the operator typed.
    readBytes_.append({nextReadAddress_, bytes});
    ++nextReadAddress_;
    readDataEdit_->setToolTip(HexView::toolTip(readBytes_));
}

void MainWindow::dumpCleared()
{
    for (const char *row : kDumpRowsEmptied) {
        auto *box = control<QPlainTextEdit>(row);
        box->setPlainText(QString());
        box->setToolTip(QString());
    }
}

void MainWindow::rowsShown(const QList<QByteArray> &rows)
{
    for (std::size_t i = 0; i < dumpRows_.size(); ++i) {
        const QByteArray row = i < std::size_t(rows.size()) ? rows.at(qsizetype(i)) : QByteArray();
        dumpRows_.at(i)->setPlainText(shownText(row));
        dumpRows_.at(i)->setToolTip(
            HexView::toolTip(static_cast<int>(i) * CommandSet::kDumpRowLength, row));
    }
}

void MainWindow::waitBoxShown(const QString &text, const QString &caption)
{
    waitBox_ = std::make_unique<WaitBox>(this);
    waitBox_->setMessage(text, caption);
    waitBox_->show();
}

void MainWindow::waitBoxClosed()
{
    waitBox_.reset();
}

void MainWindow::message(MessageKind, const QString &text, const QString &detail)
{
    // The operator asked to close the window: end quietly, with no box left behind.
    if (closeRequested_)
        return;
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    // Owned by the box: gives its texts and its title the room they need as it shows.
    new MessageBoxFit(box);
    if (!detail.isEmpty())
        InformativeText::set(box, detail);
    box.exec();
}

QString MainWindow::howToChooseDevice(CommPort port) const
{
    return PortChooser::howToChoose(port);
}

void MainWindow::finished(Operation)
{
    if (closeRequested_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

QString MainWindow::dataAsItStands() const
{
    return writeDataEdit_->text();
}

void MainWindow::setLinkTrace(LinkTrace *trace)
{
    traces_.remove(trace_);
    trace_ = trace;
    traces_.add(trace_);
}

LineWindow *MainWindow::showLineWindow()
{
    // Made only when first asked for: a window that is never opened costs the start nothing.
    if (!lineWindow_) {
        lineWindow_ = new LineWindow(lineRecorder_, *link_, this);
        lineWindow_->setCommandSender(
            [this](const QByteArray &command) { return sendOwnCommand(command); });
    }
    lineWindow_->show();
    lineWindow_->raise();
    lineWindow_->activateWindow();
    return lineWindow_;
}

OwnCommand::Result MainWindow::sendOwnCommand(const QByteArray &command)
{
    // Sent from the line window, and an operation of the line like any other: both show it.
    const BusyCursor busy(*this);
    const BusyCursor busyLine(*lineWindow_);
    const OwnCommand::Result result = operations_.sendOwnCommand(command, portRequest());
    // Closing the window waited for the command, as it waits for an operation.
    if (closeRequested_ && !operations_.isRunning())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return result;
}

void MainWindow::setPortChoices(PortChoices *choices)
{
    portChooser_->setChoices(choices);
}

void MainWindow::setPortSource(PortChooser::PortSource source)
{
    portChooser_->setPortSource(std::move(source));
}

void MainWindow::setBuiltInEmulator(const QString &device)
{
    portChooser_->setBuiltInEmulator(device);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (operations_.isRunning()) {
        // The operation's handler is still on the stack: stop its wait and close once it is
        // done.
        closeRequested_ = true;
        link_->abortWait();
        event->ignore();
        return;
    }
    if (link_->isSettling()) {
        // The port closes only once the reader has stopped sending, or the rest would wait on
        // the line for the next program that opens it; the window goes with the port.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::onLineSettled(const ReaderLink::SetAside &rest)
{
    if (closeRequested_) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // The operation is over, its rows and messages as they were: the next one's answers on this
    // line are not to be trusted blindly.
    // From the event loop, not from inside the line's own notification that ended the wait.
    if (rest.stillSending) {
        const QString detail = FailureDetail::stillSending(rest.bytes.size());
        QMetaObject::invokeMethod(
            this,
            [this, detail] { message(MessageKind::Failure, LinkTrace::kStillSendingText, detail); },
            Qt::QueuedConnection);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == writeAddressEdit_)
        return writeAddressKeyPress(*static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::writeAddressKeyPress(const QKeyEvent &event) const
{
    // Only digits may be typed. Backspace and Enter are swallowed by name, as the rule always
    // had it; every other key that types no printable character keeps its usual work: arrows,
    // Home, End, Tab, and Delete and the Ctrl shortcuts, whose text on X is a control code
    // (U+007F, U+0001...) rather than nothing.
    const int key = event.key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    const QList<uint> typed = event.text().toUcs4();
    return std::any_of(typed.begin(), typed.end(), [](uint code) {
        return QChar::isPrint(char32_t(code)) && (code < '0' || code > '9');
    });
}
