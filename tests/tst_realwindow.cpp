// The test program's window on a real X server, as a person's desktop shows it: mapped with its
// caption, size and icon, on screen at any scale under a window manager, and gone with a clean
// exit when its close button is pressed.

#include "expectedexit.h"
#include "virtualdisplay.h"

#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kMapTimeout = 20s;
constexpr std::chrono::milliseconds kExitTimeout = 10s;

const QString kCaption = QStringLiteral(" ZEM          SMARTCARD READER/WRITER TEST PROGRAM");
// 7230 x 7155 twips at 15 twips a pixel.
constexpr QSize kClientSize(482, 477);
// 1350, 945 twips: where the window's top left, frame included, is designed to be.
constexpr QPoint kDesignPosition(90, 63);
// Every test's screen: a common desktop, on which the window does not fit at a scale factor of 2.
constexpr QSize kDesktop(1920, 1080);
// The window manager's frame can come rounded to whole pixels under a scale factor: the window
// may stand off the screen's edge by this much more than it has to.
constexpr int kEdgeRoom = 2;

// The name of the desktop entry, which a window manager matches against WM_CLASS.
const QString kDesktopFileName = QStringLiteral("zem-cardtest");
// How far the window's icon may be from the installed one, on average per channel of a pixel
// (out of 255): drawing the same SVG twice gives next to nothing, another icon far more.
constexpr double kIconTolerance = 8.0;

// The mean difference per channel between two images of one size.
double difference(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    constexpr int kChannels = 4;
    return sum / (double(left.width()) * left.height() * kChannels);
}

} // namespace

class TestRealWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mapsAndClosesCleanly();
    void iconAndClass();
    void onScreen_data();
    void onScreen();

private:
    // An X server of each test's own, without a window manager until the test starts one.
    std::unique_ptr<VirtualDisplay> display_;

    // Starts the program with --simulate on the display, its Qt at this scale factor (none
    // when empty), and waits for its window.
    std::optional<VirtualDisplay::Window> open(VirtualDisplay &display, QProcess &program,
                                               const QString &scale = QString());
};

std::optional<VirtualDisplay::Window> TestRealWindow::open(VirtualDisplay &display,
                                                           QProcess &program, const QString &scale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This test itself runs offscreen; the program must go to the real server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        environment.remove(QString::fromLatin1(name));
    if (!scale.isEmpty())
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZEM_CARDTEST_PATH), {u"--simulate"_s});
    if (!program.waitForStarted())
        return std::nullopt;

    std::optional<VirtualDisplay::Window> window;
    const bool timedOut = !QTest::qWaitFor(
        [&] {
            return (window = display.mappedWindowOf(program.processId())) ||
                   program.state() == QProcess::NotRunning;
        },
        static_cast<int>(kMapTimeout.count()));
    if (!window)
        qWarning("the window never mapped%s: %s", timedOut ? "" : " and the program ended",
                 qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
    return window;
}

void TestRealWindow::init()
{
    display_ = std::make_unique<VirtualDisplay>(kDesktop);
    QString why;
    if (!display_->start(&why))
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why));
}

void TestRealWindow::cleanup()
{
    display_.reset();
}

void TestRealWindow::mapsAndClosesCleanly()
{
    QProcess program;
    const std::optional<VirtualDisplay::Window> window = open(*display_, program);
    QVERIFY2(window, "the window never mapped");

    QCOMPARE(window->netWmName, kCaption);
    if (!window->wmName.isEmpty())
        QCOMPARE(window->wmName, kCaption);
    QCOMPARE(window->size, kClientSize);
    // Fixed in size, as designed.
    QCOMPARE(window->minSize, kClientSize);
    QCOMPARE(window->maxSize, kClientSize);
    // With no window manager there is no frame: the window itself is at the design position.
    QCOMPARE(window->geometry.topLeft(), kDesignPosition);

    QVERIFY(window->takesDelete);
    QVERIFY(display_->requestClose(window->id));
    QVERIFY2(program.waitForFinished(static_cast<int>(kExitTimeout.count())),
             "the program did not end on close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == ExpectedExit::kSuccess,
             program.readAllStandardError().constData());
}

void TestRealWindow::iconAndClass()
{
    QProcess program;
    const std::optional<VirtualDisplay::Window> window = open(*display_, program);
    QVERIFY2(window, "the window never mapped");

    // A window manager that finds no desktop entry by this name shows a generic icon.
    QCOMPARE(window->wmClass, QStringList({kDesktopFileName, kDesktopFileName}));

    // The program's own icon, not Qt's stand-in: the largest size given, next to the installed
    // SVG drawn at that size.
    QVERIFY2(!window->icons.isEmpty(), "no _NET_WM_ICON");
    QImage icon = window->icons.first();
    for (const QImage &image : window->icons) {
        if (image.width() > icon.width())
            icon = image;
    }
    QImageReader reader(QStringLiteral(ZEM_ICON_PATH));
    reader.setScaledSize(icon.size());
    const QImage expected = reader.read();
    QVERIFY2(!expected.isNull(), qPrintable(reader.errorString()));
    const double off = difference(icon, expected);
    QVERIFY2(off < kIconTolerance, qPrintable(QStringLiteral("the icon is %1 off").arg(off)));
    program.kill();
    program.waitForFinished();
}

void TestRealWindow::onScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("design scale") << "1";
    QTest::newRow("scale 2, too low at the design position") << "2";
}

void TestRealWindow::onScreen()
{
    QFETCH(QString, scale);
    VirtualDisplay &display = *display_;
    QString why;
    if (!display.startWindowManager(&why))
        QSKIP(qPrintable(QStringLiteral("no window manager here: ") + why));

    QProcess program;
    std::optional<VirtualDisplay::Window> window = open(display, program, scale);
    QVERIFY2(window, "the window never mapped");

    const QRect available = display.availableArea();
    const int factor = scale.toInt();
    const QPoint design = kDesignPosition * factor;
    const QSize size = kClientSize * factor;
    // Once the window manager has framed it and the program has taken the frame into account.
    auto settled = [&] {
        window = display.window(window->id);
        return window->size == size && window->frame != window->geometry &&
               available.contains(window->frame);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(settled(),
                              qPrintable(QStringLiteral("frame at %1,%2 %3x%4 in %5x%6")
                                             .arg(window->frame.x())
                                             .arg(window->frame.y())
                                             .arg(window->frame.width())
                                             .arg(window->frame.height())
                                             .arg(available.width())
                                             .arg(available.height())),
                              static_cast<int>(kMapTimeout.count()));

    if (QRect(design, window->frame.size()).bottom() <= available.bottom()) {
        // It fits: exactly where it was designed to be.
        QTRY_COMPARE(display.window(window->id).frame.topLeft(), design);
    } else {
        // Across it is where it was designed to be (to within a pixel of the window, in which
        // the frame's margins come); upwards no further than it must.
        QVERIFY2(std::abs(window->frame.left() - design.x()) < factor,
                 qPrintable(QStringLiteral("left at %1").arg(window->frame.left())));
        QVERIFY2(window->frame.bottom() >= available.bottom() - kEdgeRoom * factor,
                 qPrintable(QStringLiteral("bottom at %1").arg(window->frame.bottom())));
    }
    program.kill();
    program.waitForFinished();
}

QTEST_GUILESS_MAIN(TestRealWindow)
#include "tst_realwindow.moc"
