// The test program's window on a real X server, as a person's desktop shows it: mapped with its
// caption and size, and gone with a clean exit when its close button is pressed.

#include "virtualdisplay.h"

#include <QProcess>
#include <QTest>
#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kMapTimeout = 20s;
constexpr std::chrono::milliseconds kExitTimeout = 10s;

const QString kCaption = QStringLiteral(" ZEM          SMARTCARD READER/WRITER TEST PROGRAM");
// 7230 x 7155 twips at 15 twips a pixel.
constexpr QSize kClientSize(482, 477);

} // namespace

class TestRealWindow : public QObject
{
    Q_OBJECT

private slots:
    void mapsAndClosesCleanly();
};

void TestRealWindow::mapsAndClosesCleanly()
{
    VirtualDisplay display;
    QString why;
    if (!display.start(&why))
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This test itself runs offscreen; the program must go to the real server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZEM_CARDTEST_PATH), {"--simulate"});
    QVERIFY(program.waitForStarted());
    auto output = [&] {
        return QString::fromLocal8Bit(program.readAllStandardOutput() +
                                      program.readAllStandardError());
    };

    std::optional<VirtualDisplay::Window> window;
    QTRY_VERIFY2_WITH_TIMEOUT((window = display.mappedWindowOf(program.processId())) ||
                                  program.state() == QProcess::NotRunning,
                              "the window never mapped", static_cast<int>(kMapTimeout.count()));
    QVERIFY2(window, qPrintable(QStringLiteral("the program ended: ") + output()));

    QCOMPARE(window->netWmName, kCaption);
    if (!window->wmName.isEmpty())
        QCOMPARE(window->wmName, kCaption);
    QCOMPARE(window->size, kClientSize);
    // Fixed in size, as designed.
    QCOMPARE(window->minSize, kClientSize);
    QCOMPARE(window->maxSize, kClientSize);

    QVERIFY(window->takesDelete);
    QVERIFY(display.requestClose(window->id));
    QVERIFY2(program.waitForFinished(static_cast<int>(kExitTimeout.count())),
             "the program did not end on close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(output()));
}

QTEST_GUILESS_MAIN(TestRealWindow)
#include "tst_realwindow.moc"
