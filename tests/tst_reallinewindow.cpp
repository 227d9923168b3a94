// The "Line" window and the port menu as a person uses them on a real X server under a window
// manager (Xvfb, openbox), in the test's own process: Ctrl+L and the right-click menus open the
// window, it follows an operation while it happens, the port menu checks the device in use, and
// the dialog for another device completes a path typed key by key. At its default size the line
// window shows every column whole, and the control characters drawn so that they can be read.

#include "commandset.h"
#include "layout.h"
#include "linemodel.h"
#include "linerecorder.h"
#include "linetext.h"
#include "linewindow.h"
#include "menuentries.h"
#include "portchooser.h"
#include "readerlink.h"
#include "responders.h"
#include "virtualdisplay.h"
#include "windowharness.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// For a window to be framed, placed and activated: seconds on a loaded machine.
constexpr std::chrono::milliseconds kSettleDeadline = 20s;
// How often the test looks at the window while an operation runs inside the click.
constexpr std::chrono::milliseconds kLookInterval = 5ms;
// Slow enough that the dump's reply stays on its way for a second, and its rest after it for a
// quarter more, whatever a busy machine does to the window's updates meanwhile.
constexpr int kPacedBaud = 2400;
constexpr int kRestOfTheMemory = 64;
const QString kDumpCommand = QStringLiteral("-␍");
// Wide enough for the line window's widest rows, as a tester's screen is; narrower, the window
// keeps to the screen.
constexpr QSize kScreen(1920, 1080);
// Every control character, and DEL.
constexpr char kLastControl = 0x1F;
constexpr char kDelete = 0x7F;

// The keys that type the text: each printable character is its own key's name.
QStringList keysFor(const QString &text)
{
    QStringList keys;
    for (const QChar c : text)
        keys << QString(c);
    return keys;
}

QPoint middleOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// The window is where it is designed to be, frame included, and active: it moves there once the
// window manager has framed it, and a click aimed before that could miss. A request to activate
// it that comes before the window manager has taken the window in is not heard, so it is asked
// again, as a person clicks a window that did not come to the front.
bool inPlace(QWidget &window)
{
    const QPoint design(Layout::pixels(Layout::kMainWindow.left),
                        Layout::pixels(Layout::kMainWindow.top));
    return QTest::qWaitFor(
        [&] {
            if (!window.isActiveWindow())
                window.activateWindow();
            return window.isActiveWindow() && window.frameGeometry().topLeft() == design;
        },
        static_cast<int>(kSettleDeadline.count()));
}

// Where the window is and whether it is active, for a message when it did not come to its place.
QString whereIs(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QStringLiteral("%1 at %2,%3 (frame) and %4,%5 (client), %6, %7")
        .arg(window.objectName())
        .arg(frame.x())
        .arg(frame.y())
        .arg(client.x())
        .arg(client.y())
        .arg(frame == client ? QStringLiteral("not framed") : QStringLiteral("framed"))
        .arg(window.isActiveWindow() ? QStringLiteral("active") : QStringLiteral("not active"));
}

QInputDialog *otherDeviceDialog(const QWidget &window)
{
    for (QInputDialog *dialog : window.findChildren<QInputDialog *>(PortChooser::kOtherDeviceName))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Whether the view has a row whose cell shows the text among the rows on screen (the view may
// be scrolled sideways).
bool rowOnScreen(const QTableView &view, int column, const QString &text)
{
    const QAbstractItemModel *model = view.model();
    const QRect shown = view.viewport()->rect();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        const QRect place = view.visualRect(index);
        if (index.data().toString() == text && place.bottom() >= shown.top() &&
            place.top() <= shown.bottom())
            return true;
    }
    return false;
}

} // namespace

class TestRealLineWindow : public QObject
{
    Q_OBJECT

public:
    TestRealLineWindow(VirtualDisplay *display, QString why)
        : display_(display), why_(std::move(why))
    {}

private slots:
    void initTestCase();
    void opens_data();
    void opens();
    void followsAnOperation();
    void checkedEntry_data();
    void checkedEntry();
    void completesTypedPath();
    void defaultSizeShowsEveryColumn();
    void controlsDrawnLegibly();
    void findsWithTheKeys();

private:
    // Right-clicks the control and waits for a menu.
    bool menuOn(const QWidget *control);

    VirtualDisplay *display_;
    QString why_;
};

void TestRealLineWindow::initTestCase()
{
    if (!display_)
        QSKIP(qPrintable(why_));
}

bool TestRealLineWindow::menuOn(const QWidget *control)
{
    return display_->rightClick(middleOf(control)) &&
           QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
}

void TestRealLineWindow::opens_data()
{
    QTest::addColumn<QByteArray>("rightClickOn");
    QTest::addColumn<QString>("key");
    QTest::newRow("Ctrl+L") << QByteArray() << "Ctrl+l";
    QTest::newRow("the window's menu, on a frame") << QByteArray("Frame5") << "l";
    QTest::newRow("the window's menu, on a button") << QByteArray("Command2") << "l";
    QTest::newRow("a port's menu") << QByteArray("Label2") << "l";
}

void TestRealLineWindow::opens()
{
    QFETCH(QByteArray, rightClickOn);
    QFETCH(QString, key);
    WindowHarness h;
    h.window.setPortSource([] { return QList<SerialPorts::Port>(); });
    h.window.activateWindow();
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));
    if (!rightClickOn.isEmpty())
        QVERIFY2(menuOn(h.find(rightClickOn.constData())), "no menu came up");
    QVERIFY(display_->typeKey(key));
    QTRY_VERIFY(h.window.lineWindow() && h.window.lineWindow()->isVisible());
    // A window of its own, which the window manager shows beside the main one.
    const auto titled = [&] {
        for (const VirtualDisplay::Window &window :
             display_->mappedWindowsOf(QCoreApplication::applicationPid())) {
            if (window.netWmName == QLatin1String("Line"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY2(titled(), "no window called Line is on the screen");
    QVERIFY(!QApplication::activePopupWidget());
}

void TestRealLineWindow::followsAnOperation()
{
    ReaderSim::Options paced;
    paced.baud = kPacedBaud;
    WindowHarness h(paced);
    // A reader that sends more than a dump takes: the port stays open while the rest comes.
    h.sim.setResponder(onCommand(
        "-\r", SimReply::bytes(std::string(CommandSet::kDumpReply.limit + kRestOfTheMemory, 'A'))));
    h.window.activateWindow();
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));
    QVERIFY(display_->typeKey(QStringLiteral("Ctrl+l")));
    QTRY_VERIFY(h.window.lineWindow() && h.window.lineWindow()->isVisible());
    auto *view = h.window.lineWindow()->findChild<QTableView *>(QStringLiteral("lineView"));
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(h.window.lineWindow()));
    // Beside the main window, not over its buttons.
    const QRect main = h.window.frameGeometry();
    h.window.lineWindow()->setGeometry(main.right() + 1, main.top(),
                                       display_->availableArea().right() - main.right(),
                                       main.height());
    // The window manager moves it in its own time: the click below must find the button, not
    // the line window still over it, and the main window must have the focus back.
    const QPoint dumpButton = middleOf(h.find("Command4"));
    QTRY_VERIFY2_WITH_TIMEOUT(!h.window.lineWindow()->frameGeometry().contains(dumpButton),
                              qPrintable(whereIs(*h.window.lineWindow())),
                              static_cast<int>(kSettleDeadline.count()));
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));

    // The click runs the dump to its end inside the event loop: a timer looks at the window
    // meanwhile.
    bool commandWhileWaiting = false;
    bool replyBeforeClose = false;
    bool arriving = false;
    QTimer look;
    look.setInterval(kLookInterval);
    connect(&look, &QTimer::timeout, [&] {
        if (h.waitBox() && rowOnScreen(*view, LineModel::Characters, kDumpCommand))
            commandWhileWaiting = true;
        if (h.portOpen() && rowOnScreen(*view, LineModel::What, QStringLiteral("character limit")))
            replyBeforeClose = true;
        if (h.portOpen() && rowOnScreen(*view, LineModel::What, LineText::kArriving))
            arriving = true;
    });
    look.start();
    QVERIFY(display_->click(dumpButton));
    QTRY_COMPARE(h.commands(), QStringList{QStringLiteral("-\r")});
    QTRY_VERIFY(!h.portOpen());
    look.stop();
    QCOMPARE(h.catcher.texts(), QStringList());
    QVERIFY2(commandWhileWaiting, "the dump's command was not on screen while its reply came");
    QVERIFY2(replyBeforeClose, "the reply was not on screen before the port closed");
    QVERIFY2(arriving, "the reply's bytes were not on screen while they came");
    QTRY_VERIFY(rowOnScreen(*view, LineModel::What, QStringLiteral("close")));
}

void TestRealLineWindow::checkedEntry_data()
{
    QTest::addColumn<bool>("defaults");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("ownEntry"); // right below "Other device..."
    QTest::newRow("at the defaults") << true << QString() << "&Default: /dev/ttyS0" << false;
    QTest::newRow("after Other device...") << false << "/tmp/zem-test-reader"
                                           << "/tmp/zem-test-reader" << true;
}

void TestRealLineWindow::checkedEntry()
{
    QFETCH(bool, defaults);
    QFETCH(QString, typed);
    QFETCH(QString, checked);
    QFETCH(bool, ownEntry);
    const QList<SerialPorts::Port> listed = {
        {QStringLiteral("/dev/ttyS0"), QString(), QString(), QString(), {}},
        {QStringLiteral("/dev/ttyS1"), QString(), QString(), QString(), {}}};
    MainWindow window(defaults ? CommPorts::defaultDevice(CommPort::One)
                               : QStringLiteral("/dev/ttyS1"),
                      CommPorts::defaultDevice(CommPort::Two));
    window.setPortSource([listed] { return listed; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY2(inPlace(window), qPrintable(whereIs(window)));
    // The port's menu from the keyboard, on the port's option that has the focus: the mouse's
    // way is the one opens() takes.
    auto *option = window.findChild<QWidget *>(QStringLiteral("Option1"));
    const auto openMenu = [&] {
        option->setFocus();
        return QTest::qWaitFor([&] { return option->hasFocus(); }) &&
               display_->typeKey(QStringLiteral("Menu")) &&
               QTest::qWaitFor([] { return PortChooser::shownMenu() != nullptr; });
    };

    if (!typed.isEmpty()) {
        QVERIFY2(openMenu(), "no port menu came up");
        QVERIFY(display_->typeKey(QStringLiteral("o")));
        QTRY_VERIFY(otherDeviceDialog(window));
        QTRY_VERIFY(otherDeviceDialog(window)->isActiveWindow());
        for (const QString &key : keysFor(typed))
            QVERIFY2(display_->typeKey(key), qPrintable(key));
        QVERIFY(display_->typeKey(QStringLiteral("Return")));
        QTRY_VERIFY(!otherDeviceDialog(window));
        QTRY_VERIFY(window.isActiveWindow());
    }
    QVERIFY2(openMenu(), "no port menu came up");
    QMenu *menu = PortChooser::shownMenu();
    QVERIFY(menu);
    QCOMPARE(checkedTexts(*menu), QStringList{checked});
    const QList<QAction *> entries = menu->actions();
    const auto other = std::find_if(entries.begin(), entries.end(), [](const QAction *entry) {
        return entry->text() == QStringLiteral("&Other device...");
    });
    QVERIFY(other != entries.end() && other + 1 != entries.end());
    QCOMPARE((*(other + 1))->text() == checked, ownEntry);
    QVERIFY(display_->typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY(!PortChooser::shownMenu());
}

void TestRealLineWindow::completesTypedPath()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WindowHarness h;
    const QString reader = QString::fromStdString(h.sim.devicePath());
    QVERIFY(QFile::link(reader, folder.filePath(QStringLiteral("reader-link"))));
    QFile other(folder.filePath(QStringLiteral("other")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    h.window.setPortSource([] { return QList<SerialPorts::Port>(); });
    h.window.activateWindow();
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));

    QVERIFY(menuOn(h.find("Label1")));
    QVERIFY(display_->typeKey(QStringLiteral("o")));
    QTRY_VERIFY(otherDeviceDialog(h.window));
    QInputDialog *dialog = otherDeviceDialog(h.window);
    auto *edit = dialog->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTRY_VERIFY(edit->hasFocus());
    // The folder's name has capitals, which these keys cannot type; its contents are typed.
    edit->setText(folder.path() + QChar(u'/'));
    for (const QString &key : keysFor(QStringLiteral("rea")))
        QVERIFY(display_->typeKey(key));
    QAbstractItemView *popup = edit->completer()->popup();
    QTRY_VERIFY2(popup->isVisible(), "no completions came up");
    QTRY_COMPARE(popup->model()->rowCount(), 1);
    QVERIFY(display_->typeKey(QStringLiteral("Down")));
    QVERIFY(display_->typeKey(QStringLiteral("Return")));
    // The highlighted completion already stands in the box before the Enter arrives: the list
    // closing is what shows that the Enter was taken.
    QTRY_VERIFY2(!popup->isVisible(), "the Enter on the completion left its list open");
    QCOMPARE(edit->text(), folder.filePath(QStringLiteral("reader-link")));
    // Enter on a completion takes it into the box; the next Enter takes the box's path.
    QVERIFY(otherDeviceDialog(h.window));
    QVERIFY(display_->typeKey(QStringLiteral("Return")));
    QTRY_VERIFY(!otherDeviceDialog(h.window));
    QTRY_VERIFY(h.find("Label1")->toolTip().startsWith(
        QStringLiteral("Comm Port 1: ") + folder.filePath(QStringLiteral("reader-link")) +
        QChar(u'\n')));
}

void TestRealLineWindow::defaultSizeShowsEveryColumn()
{
    // A dump of 256 bytes, which its cells cut at 48, and the set-aside line after it, on a
    // device whose name is as long as /dev/ttyUSB0 and a little more.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zemXXXXXX"));
    QVERIFY(folder.isValid());
    ReaderSim::Options options;
    options.linkPath = folder.filePath(QStringLiteral("ttyUSB0")).toStdString();
    WindowHarness h(options);
    h.window.activateWindow();
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));
    LineWindow *line = h.window.showLineWindow();
    QVERIFY(QTest::qWaitForWindowExposed(line));
    h.click("Command4");
    QTRY_COMPARE(line->model().rowCount(), 6);
    QCOMPARE(line->size(), line->defaultSize());
    auto *view = line->findChild<QTableView *>(QStringLiteral("lineView"));
    QVERIFY(view);
    const QHeaderView *columns = view->horizontalHeader();
    // Nothing beyond the right edge: the last column ends inside the view.
    QVERIFY2(columns->sectionViewportPosition(LineModel::What) +
                     columns->sectionSize(LineModel::What) <=
                 view->viewport()->width(),
             qPrintable(QStringLiteral("columns %1 px wide in a view of %2")
                            .arg(columns->length())
                            .arg(view->viewport()->width())));
    // Each cell's text within its column, the margins on both sides included.
    const int margins =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int row = 0; row < line->model().rowCount(); ++row) {
        for (int column = 0; column < LineModel::ColumnCount; ++column) {
            const QModelIndex index = line->model().index(row, column);
            const QVariant font = index.data(Qt::FontRole);
            // In fractions of a pixel, as the view lays the text out and elides it.
            const QFontMetricsF metrics(font.isValid() ? font.value<QFont>() : view->font());
            const QString text = index.data().toString();
            const qreal needed = metrics.horizontalAdvance(text) + margins;
            QVERIFY2(needed <= columns->sectionSize(column),
                     qPrintable(QStringLiteral("row %1, column %2: '%3' needs %4 px of %5")
                                    .arg(row)
                                    .arg(column)
                                    .arg(text)
                                    .arg(needed)
                                    .arg(columns->sectionSize(column))));
        }
    }
    // A cell shows 48 bytes, then the mark that more came.
    const QString hex = line->model().index(3, LineModel::Hex).data().toString();
    QCOMPARE(hex, QStringLiteral("FF ").repeated(LineModel::kMostBytesShown).trimmed() +
                      QStringLiteral("…"));
}

void TestRealLineWindow::controlsDrawnLegibly()
{
    LineRecorder recorder;
    const ReaderLink link;
    LineWindow line(recorder, link);
    QByteArray controls;
    for (char byte = 0; byte <= kLastControl; ++byte)
        controls += byte;
    controls += kDelete;
    recorder.replied(controls, Reply::End::CharacterLimit);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    QTRY_COMPARE(line.model().rowCount(), 1);
    auto *view = line.findChild<QTableView *>(QStringLiteral("lineView"));
    QVERIFY(view);
    const QRect cell = view->visualRect(line.model().index(0, LineModel::Characters));
    const QImage image = view->viewport()->grab(cell).toImage();
    const QFontMetricsF metrics(view->font());
    const qreal advance = metrics.horizontalAdvance(QChar(u'0'));
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The cell's own colour, to the right of the last character.
    const QRgb paper = image.pixel(image.width() - 1, image.height() / 2);
    // Each character drawn as more than a smudge: inked at least as high as a capital letter
    // stands, and unlike every other.
    QList<QImage> drawn;
    for (int i = 0; i < controls.size(); ++i) {
        const int left = int(std::ceil(margin + i * advance));
        const QRect slot(left, 0, int(margin + (i + 1) * advance) - left, image.height());
        const QImage glyph = image.copy(slot);
        int inkedLines = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                if (glyph.pixel(x, y) != paper) {
                    ++inkedLines;
                    break;
                }
            }
        }
        QVERIFY2(inkedLines >= metrics.capHeight(),
                 qPrintable(QStringLiteral("byte %1 drawn %2 px high, a capital is %3")
                                .arg(uchar(controls.at(i)), 2, 16, QChar(u'0'))
                                .arg(inkedLines)
                                .arg(metrics.capHeight())));
        QVERIFY2(!drawn.contains(glyph),
                 qPrintable(QStringLiteral("byte %1 looks like another")
                                .arg(uchar(controls.at(i)), 2, 16, QChar(u'0'))));
        drawn << glyph;
    }
}

void TestRealLineWindow::findsWithTheKeys()
{
    WindowHarness h;
    h.click("Command1");
    h.click("Command1");
    h.window.activateWindow();
    QVERIFY2(inPlace(h.window), qPrintable(whereIs(h.window)));
    QVERIFY(display_->typeKey(QStringLiteral("Ctrl+l")));
    LineWindow *line = nullptr;
    QTRY_VERIFY((line = h.window.lineWindow()) && line->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(line->isActiveWindow(), static_cast<int>(kSettleDeadline.count()));
    auto *view = line->findChild<QTableView *>(QStringLiteral("lineView"));
    auto *text = line->findChild<QLineEdit *>(QStringLiteral("lineFindText"));
    QVERIFY(view && text);
    QTRY_COMPARE(view->model()->rowCount(), 10);

    QVERIFY(display_->typeKey(QStringLiteral("Ctrl+f")));
    QTRY_VERIFY(text->isVisible() && text->hasFocus());
    // The reader's answer, in small letters: the find takes either case.
    for (const QString &key : keysFor(QStringLiteral("zem")))
        QVERIFY(display_->typeKey(key));
    QTRY_COMPARE(text->text(), QStringLiteral("zem"));
    QVERIFY(display_->typeKey(QStringLiteral("F3")));
    QTRY_COMPARE(view->currentIndex().row(), 3);
    QVERIFY(display_->typeKey(QStringLiteral("F3")));
    QTRY_COMPARE(view->currentIndex().row(), 8);
    QVERIFY(display_->typeKey(QStringLiteral("Shift+F3")));
    QTRY_COMPARE(view->currentIndex().row(), 3);
    QVERIFY(display_->typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY(!text->isVisible());
}

int main(int argc, char *argv[])
{
    // The server and its window manager come first: the application connects as it is made.
    VirtualDisplay display(kScreen);
    QString why;
    bool started = display.start(&why);
    if (started && !display.startWindowManager(&why))
        started = false;
    if (started)
        display.useInThisProcess();
    else
        why = QStringLiteral("no X server with a window manager can be started here: ") + why;
    QApplication app(argc, argv);
    TestRealLineWindow test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reallinewindow.moc"
