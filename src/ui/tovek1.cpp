/*
 * Builds the main window from the layout tables and stands between its widgets and the reader
 * operations. A button click starts an operation, which reads and fills the fields through text(),
 * setText() and choice() and reports through the wait box and message(). Controls are found by
 * object name, so the names in the tables here and in the layout must agree. Closing during an
 * operation is put off: closeEvent notes the request and aborts the wait, and operationRunning
 * closes the window afterwards.
 */
#include "tovek1.h"

#include "layout.h"
#include "msgform.h"
#include "optionlabel.h"
#include "shownbytes.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QCloseEvent>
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

using Field = OperatorPanel::Field;
using Choice = OperatorPanel::Choice;

struct FieldName
{
    Field field;
    const char *name;
};

// The names are the controls' object names, and both directions use this list: nameOf goes from
// field to name, fieldNamed from name to field. A field without an entry would run nameOf into
// Q_UNREACHABLE, which is undefined behaviour.
constexpr FieldName kFields[] = {
    {Field::Text1, "Text1"},   {Field::Text2, "Text2"},   {Field::Text3, "Text3"},
    {Field::Text4, "Text4"},   {Field::Text5, "Text5"},   {Field::Text6, "Text6"},
    {Field::Text7, "Text7"},   {Field::Text8, "Text8"},   {Field::Text9, "Text9"},
    {Field::Text10, "Text10"}, {Field::Text11, "Text11"}, {Field::Text12, "Text12"},
    {Field::Text13, "Text13"},
};

struct ChoiceName
{
    Choice choice;
    const char *name;
};

constexpr ChoiceName kChoices[] = {
    {Choice::Option1, "Option1"}, {Choice::Option2, "Option2"}, {Choice::Option6, "Option6"},
    {Choice::Option7, "Option7"}, {Choice::Option8, "Option8"},
};

const char *nameOf(Field field)
{
    for (const FieldName &entry : kFields) {
        if (entry.field == field)
            return entry.name;
    }
    Q_UNREACHABLE();
}

// The fields that show what the reader sent, through ShownBytes.
constexpr Field kReaderBytesFields[] = {
    Field::Text1, Field::Text4,  Field::Text6,  Field::Text7,  Field::Text8,
    Field::Text9, Field::Text10, Field::Text11, Field::Text12, Field::Text13,
};

// True for ten of the thirteen fields; Text2, Text3 and Text5 pass through text() and setText()
// unconverted.
bool showsReaderBytes(Field field)
{
    for (const Field shown : kReaderBytesFields) {
        if (shown == field)
            return true;
    }
    return false;
}

const char *nameOf(Choice choice)
{
    for (const ChoiceName &entry : kChoices) {
        if (entry.choice == choice)
            return entry.name;
    }
    Q_UNREACHABLE();
}

constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
constexpr int kWriteAddressLength = 3;
const char *const kDigitsOnly = "[0-9]*";
const char *const kText2 = "Text2";
const char *const kInformativeLabel = "qt_msgbox_informativelabel";

Qt::Alignment alignmentOf(Layout::Align align)
{
    switch (align) {
    case Layout::Align::Centre:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Layout::Align::Right:
        return Qt::AlignRight | Qt::AlignTop;
    case Layout::Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// The stand-in fonts are a little wider or taller than the designed ones: where a label's text
// would be cut off, step its size down until it fits.
constexpr qreal kFontStep = 0.25;
constexpr qreal kSmallestPoints = 6.0;
constexpr int kUnbounded = 10000;

bool textFits(const QLabel &label)
{
    const QFontMetrics metrics(label.font());
    if (label.wordWrap()) {
        // Wraps at the label's width and measures the height that results. The width is checked
        // too, since a single word longer than the line cannot be wrapped at a space.
        const QRect needed = metrics.boundingRect(QRect(0, 0, label.width(), kUnbounded),
                                                  Qt::TextWordWrap, label.text());
        return needed.width() <= label.width() && needed.height() <= label.height();
    }
    return metrics.horizontalAdvance(label.text()) <= label.width() &&
           metrics.height() <= label.height();
}

void fitText(QLabel &label)
{
    QFont font = label.font();
    // The size is tested before the step: 6.25 may still go down to 6.0, but from there 5.75 would
    // be too small, so the loop ends even if the text does not fit. setFont belongs inside, as
    // textFits measures with the label's own font.
    while (!textFits(label) && font.pointSizeF() - kFontStep >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - kFontStep);
        label.setFont(font);
    }
}

// The text of a dump row as it was set: toPlainText() would turn a no-break space into a space.
QString rowText(const QPlainTextEdit &row)
{
    // Raw text separates lines by U+2029, which is turned back into a line feed.
    QString text = row.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar::LineFeed);
    return text;
}

QWidget *makeControl(const Layout::Control &design, QWidget *parent)
{
    const QString text = QString::fromLatin1(design.text);
    switch (design.kind) {
    case Layout::Kind::Frame:
        return new QGroupBox(parent);
    case Layout::Kind::Label: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(alignmentOf(design.align));
        // Only a label with room for more than one line may wrap.
        label->setWordWrap(design.align == Layout::Align::Centre);
        return label;
    }
    case Layout::Kind::OptionButton:
        return new QRadioButton(parent);
    case Layout::Kind::CommandButton: {
        auto *button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case Layout::Kind::TextBox:
        return new QLineEdit(parent);
    case Layout::Kind::RowBox: {
        auto *row = new QPlainTextEdit(parent);
        // One line of 20 characters fills the box: no wrapping, no scroll bars, no margin.
        row->setLineWrapMode(QPlainTextEdit::NoWrap);
        row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->document()->setDocumentMargin(0);
        row->setTabChangesFocus(true);
        return row;
    }
    }
    Q_UNREACHABLE();
}

} // namespace

TOVEK1::TOVEK1(const QString &port1Device, const QString &port2Device, QWidget *parent)
    : QWidget(parent), link_(*this, this), operations_(link_, *this)
{
    link_.comm1.setPortDevice(kPort1, port1Device);
    link_.comm1.setPortDevice(kPort2, port2Device);
    // Form_Load finds the option buttons by name, so they have to be built first.
    buildControls();
    Form_Load();
}

// Defined where msgform is a complete type, which deleting the box that waitBox_ owns requires.
TOVEK1::~TOVEK1() = default;

void TOVEK1::buildControls()
{
    const Layout::Window &window = Layout::kMainWindow;
    setObjectName(QString::fromLatin1(window.name));
    setWindowTitle(QString::fromLatin1(window.caption));
    setFixedSize(Layout::pixels(window.width), Layout::pixels(window.height));
    // Owned by the window; it moves the window to its place and keeps it on screen.
    new WindowPlacement(*this, QPoint(Layout::pixels(window.left), Layout::pixels(window.top)));

    for (int i = 0; i < Layout::kMainControlCount; ++i) {
        const Layout::Control &design = Layout::kMainControls[i];
        // A parent is looked up among the controls already made, so a frame has to stand before
        // its contents in kMainControls. Looked up too early it would be null, and the control
        // would have no parent.
        QWidget *parent = design.parent ? control(design.parent) : this;
        QWidget *widget = makeControl(design, parent);
        widget->setObjectName(QString::fromLatin1(design.name));
        widget->setGeometry(Layout::pixels(design.left, design.top, design.width, design.height));
        if (design.face != Layout::Face::Default)
            widget->setFont(Layout::font(design.face));
        if (design.accessibleName)
            widget->setAccessibleName(QString::fromLatin1(design.accessibleName));
        // Comes last, because the fit is measured against the geometry and font set above.
        if (auto *label = qobject_cast<QLabel *>(widget))
            fitText(*label);
    }

    for (int i = 0; i < Layout::kLabelledOptionCount; ++i) {
        const Layout::LabelledOption &pair = Layout::kLabelledOptions[i];
        // Owned by the label, its QObject parent. Both names must belong to widgets of these
        // types, as OptionLabel uses the pointers untested.
        new OptionLabel(qobject_cast<QLabel *>(control(pair.label)),
                        qobject_cast<QAbstractButton *>(control(pair.option)));
    }

    // Links neighbours, hence the start at 1: for A, B, C the calls are A to B, then B to C.
    for (int i = 1; i < Layout::kTabOrderCount; ++i)
        setTabOrder(control(Layout::kTabOrder[i - 1]), control(Layout::kTabOrder[i]));

    auto *text2 = findChild<QLineEdit *>(QString::fromLatin1(kText2));
    // Holds for typed and pasted text alike, so the highest number the box takes is 999.
    text2->setMaxLength(kWriteAddressLength);
    // Typing goes through the key filter; this keeps pasted text to digits as well.
    text2->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kDigitsOnly)), text2));
    text2->installEventFilter(this);

    connect(findChild<QPushButton *>(QStringLiteral("Command1")), &QPushButton::clicked, this,
            &TOVEK1::Command1_Click);
    connect(findChild<QPushButton *>(QStringLiteral("Command2")), &QPushButton::clicked, this,
            &TOVEK1::Command2_Click);
    connect(findChild<QPushButton *>(QStringLiteral("Command3")), &QPushButton::clicked, this,
            &TOVEK1::Command3_Click);
    connect(findChild<QPushButton *>(QStringLiteral("Command4")), &QPushButton::clicked, this,
            &TOVEK1::Command4_Click);
}

void TOVEK1::Form_Load()
{
    auto set = [this](Choice option, bool checked) {
        qobject_cast<QAbstractButton *>(control(nameOf(option)))->setChecked(checked);
    };
    set(Choice::Option1, true);
    set(Choice::Option2, false);
    set(Choice::Option7, true);
    set(Choice::Option8, false);
    set(Choice::Option6, false);
}

void TOVEK1::Command1_Click()
{
    operations_.identify();
}

void TOVEK1::Command2_Click()
{
    operations_.write();
}

void TOVEK1::Command3_Click()
{
    operations_.read();
}

void TOVEK1::Command4_Click()
{
    operations_.dump();
}

QWidget *TOVEK1::control(const char *name) const
{
    // Searches nested children too, so controls inside frames are found. An unknown name gives
    // nullptr.
    return findChild<QWidget *>(QString::fromLatin1(name));
}

std::optional<OperatorPanel::Field> TOVEK1::fieldNamed(const QString &objectName)
{
    for (const FieldName &entry : kFields) {
        if (objectName == QLatin1String(entry.name))
            return entry.field;
    }
    return std::nullopt;
}

QString TOVEK1::text(Field field) const
{
    // A field's control is a QLineEdit or else a QPlainTextEdit; the second cast is used untested,
    // so a field on another kind of widget needs its own branch.
    QWidget *widget = control(nameOf(field));
    QString shown;
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        shown = line->text();
    else
        shown = rowText(*qobject_cast<QPlainTextEdit *>(widget));
    return showsReaderBytes(field) ? ShownBytes::raw(shown) : shown;
}

void TOVEK1::setText(Field field, const QString &text)
{
    QWidget *widget = control(nameOf(field));
    // The counterpart of the conversion in text(): both ask showsReaderBytes, so a field converted
    // here is converted back when read.
    const QString shown = showsReaderBytes(field) ? ShownBytes::shown(text) : text;
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        line->setText(shown);
        // A text longer than the box shows its start, not its end.
        line->setCursorPosition(0);
    } else {
        qobject_cast<QPlainTextEdit *>(widget)->setPlainText(shown);
    }
}

Flag TOVEK1::choice(Choice choice) const
{
    return toFlag(qobject_cast<QAbstractButton *>(control(nameOf(choice)))->isChecked());
}

void TOVEK1::showWaitBox(const QString &text, const QString &caption)
{
    // A box still up is deleted as the new one takes its place. show() does not wait, so the
    // operation goes on while the box is up.
    waitBox_ = std::make_unique<msgform>(this);
    waitBox_->Label1->setText(text);
    waitBox_->setWindowTitle(caption);
    waitBox_->show();
}

void TOVEK1::closeWaitBox()
{
    // Deletes the box instead of calling close(), which msgform::closeEvent would refuse. With no
    // box up, nothing happens.
    waitBox_.reset();
}

void TOVEK1::message(const QString &text, const QString &detail)
{
    // The operator asked to close the window: end quietly, with no box left behind.
    if (closeRequested_)
        return;
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!detail.isEmpty()) {
        // Setting this text is what makes Qt create the label, so the search has to follow. The
        // label's object name is internal to Qt, hence the test for finding none.
        box.setInformativeText(detail);
        if (auto *label = box.findChild<QLabel *>(QString::fromLatin1(kInformativeLabel)))
            label->setTextFormat(Qt::PlainText);
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void TOVEK1::operationRunning(bool running)
{
    // Queued, so that the close runs from the event loop once the operation's calls have returned;
    // closeEvent then asks isRunning() afresh.
    if (!running && closeRequested_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TOVEK1::setLinkTrace(LinkTrace *trace)
{
    link_.setTrace(trace);
}

void TOVEK1::closeEvent(QCloseEvent *event)
{
    if (!operations_.isRunning()) {
        event->accept();
        return;
    }
    // The operation's handler is still on the stack: stop its wait and close once it is done.
    closeRequested_ = true;
    // The flag is set first so that what the abort sets off already sees it: message() stays
    // silent and operationRunning(false) queues the close refused here.
    link_.abortWait();
    event->ignore();
}

bool TOVEK1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->objectName() == QLatin1String(kText2)) {
        return Text2_KeyPress(*static_cast<QKeyEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool TOVEK1::Text2_KeyPress(const QKeyEvent &event)
{
    // Only digits may be typed. Backspace and Enter are swallowed by name, as the rule always
    // had it; every other key that types no printable character keeps its usual work: arrows,
    // Home, End, Tab, and Delete and the Ctrl shortcuts, whose text on X is a control code
    // (U+007F, U+0001...) rather than nothing.
    const int key = event.key();
    // These keys carry control codes (U+0008, U+000D), which the test below would let through.
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    const QList<uint> typed = event.text().toUcs4();
    // "7" is a digit and passes; "a" is printable and swallowed; Ctrl+V, as U+0016, is unprintable
    // and passes, leaving the pasted text to the validator. A key with no text gives an empty list
    // and passes too.
    return std::any_of(typed.begin(), typed.end(), [](uint code) {
        return QChar::isPrint(char32_t(code)) && (code < '0' || code > '9');
    });
}
