// The wait box on a real X server under a real window manager (openbox), which gives the box a
// close button whatever it asks for: closing it must not take the box away from an operation
// that is still talking to the card, and the box must still ask for no buttons.

#include "virtualdisplay.h"
#include "windowharness.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The box is looked at this often while the operation runs.
constexpr std::chrono::milliseconds kProbeInterval = 20ms;
// A dump of 256 bytes at this speed takes over four seconds: time to look at the box, even on a
// loaded machine.
constexpr int kSlowBaud = 600;
// Room for the box's design position (1350, 945 twips) at a large scale factor.
constexpr QSize kScreen(1920, 1080);
// 2550, 1875 twips at 15 twips a pixel; 5040 x 765 twips.
constexpr QPoint kDesignPosition(170, 125);
constexpr QSize kClientSize(336, 51);
const QString kDumpCaption = QStringLiteral("READ");
const QString kDumpText = QStringLiteral("Reading Smart Card - Please Wait");

// _MOTIF_WM_HINTS: flags, functions, decorations.
enum MotifField { kMotifFlags, kMotifFunctions, kMotifDecorations, kMotifFields };
constexpr quint32 kMotifHasFunctions = 1u << 0;
constexpr quint32 kMotifHasDecorations = 1u << 1;
constexpr quint32 kFunctionAll = 1u << 0;
constexpr quint32 kFunctionMinimize = 1u << 3;
constexpr quint32 kFunctionMaximize = 1u << 4;
constexpr quint32 kFunctionClose = 1u << 5;
constexpr quint32 kDecorationAll = 1u << 0;
constexpr quint32 kDecorationMenu = 1u << 4;
constexpr quint32 kDecorationMinimize = 1u << 5;
constexpr quint32 kDecorationMaximize = 1u << 6;

ReaderSim::Options slowReader()
{
    ReaderSim::Options options;
    options.baud = kSlowBaud;
    return options;
}

// Counts the close requests that reach a wait box.
class CloseCounter : public QObject
{
public:
    CloseCounter() { qApp->installEventFilter(this); }
    ~CloseCounter() override { qApp->removeEventFilter(this); }
    int closes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched->objectName() == QLatin1String("msgform"))
            ++closes;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestRealWaitBox : public QObject
{
    Q_OBJECT

public:
    TestRealWaitBox(VirtualDisplay *display, QString why) : display_(display), why_(std::move(why))
    {}

private slots:
    void initTestCase();
    void shownAsDesigned();
    void closeRequestIgnored();
    void asksForNoButtons();
    void onScreen();

private:
    // Runs a dump and calls probe with the box's X window from the moment the box is up for as
    // long as it lives; returns that window.
    xcb_window_t whileWaiting(WindowHarness &h, const std::function<void(xcb_window_t)> &probe);

    VirtualDisplay *display_;
    QString why_;
};

void TestRealWaitBox::initTestCase()
{
    if (!display_)
        QSKIP(qPrintable(QStringLiteral("no X server or window manager here: ") + why_));
}

xcb_window_t TestRealWaitBox::whileWaiting(WindowHarness &h,
                                           const std::function<void(xcb_window_t)> &probe)
{
    xcb_window_t box = XCB_WINDOW_NONE;
    QPointer<QWidget> shown;
    QTimer timer;
    timer.setInterval(kProbeInterval);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        if (box == XCB_WINDOW_NONE) {
            if (QWidget *up = h.waitBox()) {
                shown = up;
                box = static_cast<xcb_window_t>(up->winId());
            }
        }
        // The box lives as long as the dump waits for its reply (the port stays open a little
        // longer, for the line to go quiet); it may be hidden, which is what some tests look for.
        if (shown && h.portOpen())
            probe(box);
    });
    timer.start();
    // The dump runs inside the click, and the timer with it.
    h.click("Command4");
    timer.stop();
    return box;
}

void TestRealWaitBox::shownAsDesigned()
{
    WindowHarness h(slowReader());
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    std::optional<VirtualDisplay::Window> seen;
    bool boxActive = false;
    bool mainActive = true;
    whileWaiting(h, [&](xcb_window_t window) {
        seen = display_->window(window);
        boxActive = boxActive || (h.waitBox() && h.waitBox()->isActiveWindow());
        mainActive = mainActive && h.window.isActiveWindow();
    });
    QVERIFY2(seen, "the wait box never came up");
    QCOMPARE(seen->netWmName, kDumpCaption);
    QCOMPARE(seen->size, kClientSize * h.window.devicePixelRatioF());
    QCOMPARE(h.waitBoxes.seen().value(0).text, kDumpText);
    QCOMPARE(h.waitBoxes.seen().value(0).modality, Qt::NonModal);
    // The operator goes on working in the main window while the box is up.
    QVERIFY(!boxActive);
    QVERIFY(mainActive);
}

void TestRealWaitBox::closeRequestIgnored()
{
    WindowHarness h(slowReader());
    CloseCounter counter;
    bool asked = false;
    int looksAfterClose = 0;
    bool mappedAtLastLook = false;
    const xcb_window_t box = whileWaiting(h, [&](xcb_window_t window) {
        const VirtualDisplay::Window now = display_->window(window);
        // As a person does: once the window manager has put its frame and button round the box.
        if (!asked && now.mapped && now.frame != now.geometry)
            asked = display_->requestClose(window);
        // Only a look after the box has had the request tells anything.
        if (counter.closes > 0) {
            ++looksAfterClose;
            mappedAtLastLook = now.mapped;
        }
    });
    QVERIFY2(box != XCB_WINDOW_NONE, "the wait box never came up");
    QVERIFY2(asked, "the window manager never framed the box");
    QVERIFY2(looksAfterClose > 0, "the close request never reached the box while the dump ran");
    QVERIFY2(mappedAtLastLook, "the box went away while the dump still ran");
    QVERIFY(h.catcher.texts().isEmpty());
    // Once the dump is done, it is gone.
    QTRY_VERIFY(!display_->window(box).mapped);
    QVERIFY(!h.waitBox());
}

void TestRealWaitBox::asksForNoButtons()
{
    WindowHarness h(slowReader());
    std::optional<VirtualDisplay::Window> seen;
    whileWaiting(h, [&](xcb_window_t window) {
        // The window manager states what it allows once it has taken the box in.
        const VirtualDisplay::Window now = display_->window(window);
        if (!now.allowedActions.isEmpty())
            seen = now;
    });
    QVERIFY2(seen, "the window manager never took the box in");

    const QList<quint32> &motif = seen->motifHints;
    QVERIFY2(motif.size() >= kMotifFields, "no _MOTIF_WM_HINTS");
    // No close, minimise or maximise among the functions asked for...
    QVERIFY(motif[kMotifFlags] & kMotifHasFunctions);
    QCOMPARE(motif[kMotifFunctions] &
                 (kFunctionAll | kFunctionMinimize | kFunctionMaximize | kFunctionClose),
             0u);
    // ... and no menu, minimise or maximise among the decorations, if any are named.
    if (motif[kMotifFlags] & kMotifHasDecorations)
        QCOMPARE(motif[kMotifDecorations] &
                     (kDecorationAll | kDecorationMenu | kDecorationMinimize | kDecorationMaximize),
                 0u);

    // What the window manager makes of it. openbox keeps a close and a minimise button of its
    // own for every window with a caption (closing is ignored, see closeRequestIgnored), but
    // offers no maximise or resize for a box of fixed size.
    QVERIFY(!seen->minSize.isEmpty());
    QCOMPARE(seen->maxSize, seen->minSize);
    for (const char *action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        QVERIFY2(!seen->allowedActions.contains(QLatin1String(action)),
                 qPrintable(seen->allowedActions.join(QLatin1Char(' '))));
}

void TestRealWaitBox::onScreen()
{
    WindowHarness h(slowReader());
    std::optional<VirtualDisplay::Window> framed;
    whileWaiting(h, [&](xcb_window_t window) {
        const VirtualDisplay::Window now = display_->window(window);
        if (now.mapped && now.frame != now.geometry)
            framed = now;
    });
    QVERIFY2(framed, "the window manager never framed the box");

    const QRect available = display_->availableArea();
    QVERIFY2(available.contains(framed->frame), qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                                               .arg(framed->frame.x())
                                                               .arg(framed->frame.y())
                                                               .arg(framed->frame.width())
                                                               .arg(framed->frame.height())));
    // Where it fits, the box is exactly where it was designed to be.
    const qreal scale = h.window.devicePixelRatioF();
    const QRect design(kDesignPosition * scale, framed->frame.size());
    if (available.contains(design))
        QCOMPARE(framed->frame.topLeft(), design.topLeft());
}

int main(int argc, char *argv[])
{
    // The server and the window manager come first: the application connects as it is made.
    VirtualDisplay display(kScreen);
    QString why;
    const bool started = display.start(&why) && display.startWindowManager(&why);
    if (started)
        display.useInThisProcess();
    QApplication app(argc, argv);
    TestRealWaitBox test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realwaitbox.moc"
