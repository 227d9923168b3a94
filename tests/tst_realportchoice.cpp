// Choosing the device behind "Comm Port 1" as a person does on a real X server under a window
// manager: a right-click on the port's label, "Other device..." from the menu, the emulator's
// line typed key by key; then the program started again with no option finds it by itself.

#include "layout.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kMapTimeout = 20s;
constexpr std::chrono::milliseconds kExitTimeout = 10s;
// For the emulator to print its line, and for a command to reach it.
constexpr std::chrono::milliseconds kLineTimeout = 10s;

const QByteArray kIdentify = QByteArrayLiteral("V<CR>\n");
const QString kDialogTitle = QStringLiteral("Comm Port 1");

const Layout::Control *designed(const char *name)
{
    for (int i = 0; i < Layout::kMainControlCount; ++i) {
        if (qstrcmp(Layout::kMainControls[i].name, name) == 0)
            return &Layout::kMainControls[i];
    }
    return nullptr;
}

// The middle of a control of the main window, on the screen, from its design place in its frame.
QPoint middle(const VirtualDisplay::Window &window, const Layout::Control &control)
{
    const Layout::Control *frame = designed(control.parent);
    const QRect inFrame = Layout::pixels(control.left, control.top, control.width, control.height);
    return window.geometry.topLeft() +
           QPoint(Layout::pixels(frame->left), Layout::pixels(frame->top)) + inFrame.center();
}

// The keys that type the text: each printable character is its own key's name.
QStringList keysFor(const QString &text)
{
    QStringList keys;
    for (const QChar c : text)
        keys << QString(c);
    return keys;
}

} // namespace

class TestRealPortChoice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chosenFromTheMenuAndFoundAtTheNextStart();

private:
    std::optional<VirtualDisplay::Window> start(QProcess &program);
    bool identifiedTimes(int times);
    QString windowsOf(QProcess &program);
    bool closed(QProcess &program, const VirtualDisplay::Window &window);

    std::unique_ptr<VirtualDisplay> display_;
    QTemporaryDir config_;
    QProcess sim_;
    QByteArray simLog_;
};

void TestRealPortChoice::init()
{
    display_ = std::make_unique<VirtualDisplay>();
    QString why;
    if (!display_->start(&why))
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why));
    if (!display_->startWindowManager(&why))
        QSKIP(qPrintable(QStringLiteral("no window manager can be started here: ") + why));
    QVERIFY(config_.isValid());
}

void TestRealPortChoice::cleanup()
{
    if (sim_.state() != QProcess::NotRunning) {
        sim_.kill();
        sim_.waitForFinished(static_cast<int>(kExitTimeout.count()));
    }
    display_.reset();
}

std::optional<VirtualDisplay::Window> TestRealPortChoice::start(QProcess &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display_->name());
    // Its choices go to a folder of the test's own, never to the user's.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZEM_CARDTEST_PATH), {});
    if (!program.waitForStarted())
        return std::nullopt;
    std::optional<VirtualDisplay::Window> window;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            return (window = display_->mappedWindowOf(program.processId())) ||
                   program.state() == QProcess::NotRunning;
        },
        static_cast<int>(kMapTimeout.count())));
    return window;
}

bool TestRealPortChoice::identifiedTimes(int times)
{
    return QTest::qWaitFor(
        [&] {
            simLog_ += sim_.readAllStandardError();
            return simLog_.count(kIdentify) >= times;
        },
        static_cast<int>(kLineTimeout.count()));
}

// What the emulator heard and which windows the program shows, for a failure's message: a
// message box standing over the main window tells why a click went nowhere.
QString TestRealPortChoice::windowsOf(QProcess &program)
{
    QStringList titles;
    for (const VirtualDisplay::Window &shown : display_->mappedWindowsOf(program.processId()))
        titles << QLatin1Char('"') + shown.netWmName + QLatin1Char('"');
    return QStringLiteral("the emulator heard \"%1\"; the program shows %2; it said \"%3\"")
        .arg(QString::fromLatin1(simLog_), titles.join(QStringLiteral(", ")),
             QString::fromLocal8Bit(program.readAllStandardError()));
}

bool TestRealPortChoice::closed(QProcess &program, const VirtualDisplay::Window &window)
{
    return display_->requestClose(window.id) &&
           program.waitForFinished(static_cast<int>(kExitTimeout.count())) &&
           program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

void TestRealPortChoice::chosenFromTheMenuAndFoundAtTheNextStart()
{
    // The emulator as its own program, telling each command it receives.
    sim_.start(QStringLiteral(ZEM_READER_SIM_PATH), {QStringLiteral("--verbose")});
    QVERIFY(sim_.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] {
            sim_.waitForReadyRead(0);
            return sim_.canReadLine();
        },
        static_cast<int>(kLineTimeout.count())));
    const QString line = QString::fromLocal8Bit(sim_.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("/dev/")), qPrintable(line));

    const Layout::Control label = Layout::kPortOptions[0].line.label();
    const Layout::Control *identify = designed("Command1");
    QVERIFY(identify);

    QProcess first;
    std::optional<VirtualDisplay::Window> window = start(first);
    QVERIFY2(window, first.readAllStandardError().constData());

    // Right-click on "Comm Port 1", then the menu's "Other device..." by its key.
    QVERIFY(display_->rightClick(middle(*window, label)));
    QVERIFY2(
        QTest::qWaitFor([&] { return display_->mappedWindowsOf(first.processId()).size() > 1; },
                        static_cast<int>(kMapTimeout.count())),
        "the menu never showed");
    QVERIFY(display_->typeKey(QStringLiteral("o")));
    const auto dialog = [&]() -> std::optional<VirtualDisplay::Window> {
        for (const VirtualDisplay::Window &shown : display_->mappedWindowsOf(first.processId())) {
            if (shown.netWmName == kDialogTitle)
                return shown;
        }
        return std::nullopt;
    };
    const auto dialogShown = [&] {
        return dialog().has_value();
    };
    QVERIFY2(QTest::qWaitFor(dialogShown, static_cast<int>(kMapTimeout.count())),
             "the dialog for another device never showed");
    // Keys typed before the window manager hands it the focus would go to the main window.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const std::optional<VirtualDisplay::Window> shown = dialog();
                     return shown && display_->hasInputFocus(shown->id);
                 },
                 static_cast<int>(kMapTimeout.count())),
             "the dialog for another device never had the focus");
    // The device in use stands there selected: typing replaces it.
    for (const QString &key : keysFor(line))
        QVERIFY2(display_->typeKey(key), qPrintable(key));
    QVERIFY(display_->typeKey(QStringLiteral("Return")));
    QVERIFY(QTest::qWaitFor([&] { return !dialogShown(); }, static_cast<int>(kMapTimeout.count())));

    QVERIFY(display_->click(middle(*window, *identify)));
    QVERIFY2(identifiedTimes(1), qPrintable(windowsOf(first)));
    QVERIFY(closed(first, *window));

    // Remembered where the test said the config is.
    QFile saved(config_.filePath(QStringLiteral("zem-cardtest/zem-cardtest.ini")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains(line.toUtf8()));

    // Started again with no option, it talks to the same line.
    QProcess second;
    window = start(second);
    QVERIFY2(window, second.readAllStandardError().constData());
    QVERIFY(display_->click(middle(*window, *identify)));
    QVERIFY2(identifiedTimes(2), qPrintable(windowsOf(second)));
    QCOMPARE(simLog_, kIdentify + kIdentify);
    QVERIFY(closed(second, *window));
}

QTEST_MAIN(TestRealPortChoice)
#include "tst_realportchoice.moc"
