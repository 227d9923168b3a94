// Choosing the device behind "Comm Port 1" as a person does on a real X server under a window
// manager: a right-click on the port's label, "Other device..." from the menu, the emulator's
// line typed key by key; then the program started again with no option finds it by itself. And
// in the test's own process on the same server, the completion of the dialog for another device
// as the keys reach it there.

#include "designplace.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "layout.h"
#include "portchooser.h"
#include "virtualdisplay.h"
#include "windowharness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kMapTimeout = 20s;
constexpr std::chrono::milliseconds kExitTimeout = 10s;
// For the emulator to print its line, and for a command to reach it.
constexpr std::chrono::milliseconds kLineTimeout = 10s;

const QByteArray kIdentify = QByteArrayLiteral("V<CR>\n");
const QString kDialogTitle = QStringLiteral("Comm Port 1");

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

public:
    TestRealPortChoice(VirtualDisplay *display, QString why)
        : display_(display), why_(std::move(why))
    {}

private slots:
    void init();
    void cleanup();
    void chosenFromTheMenuAndFoundAtTheNextStart();
    void escapeClosesTheListThenTheDialog();

private:
    std::optional<VirtualDisplay::Window> start(QProcess &program);
    bool identifiedTimes(int times);
    QString windowsOf(QProcess &program);
    bool closed(QProcess &program, const VirtualDisplay::Window &window);

    VirtualDisplay *display_;
    QString why_;
    QTemporaryDir config_;
    QProcess sim_;
    QByteArray simLog_;
};

void TestRealPortChoice::init()
{
    if (!display_)
        QSKIP(qPrintable(why_));
    QVERIFY(config_.isValid());
}

void TestRealPortChoice::cleanup()
{
    if (sim_.state() != QProcess::NotRunning) {
        sim_.kill();
        sim_.waitForFinished(static_cast<int>(kExitTimeout.count()));
    }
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
           program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == ExpectedExit::kSuccess;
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
    const Layout::Control *identify = DesignPlace::control("Command1");
    QVERIFY(identify);

    QProcess first;
    std::optional<VirtualDisplay::Window> window = start(first);
    QVERIFY2(window, first.readAllStandardError().constData());

    // Right-click on "Comm Port 1", then the menu's "Other device..." by its key.
    QVERIFY(display_->rightClick(DesignPlace::middle(window->geometry.topLeft(), label)));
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

    QVERIFY(display_->click(DesignPlace::middle(window->geometry.topLeft(), *identify)));
    QVERIFY2(identifiedTimes(1), qPrintable(windowsOf(first)));
    QVERIFY(closed(first, *window));

    // Remembered where the test said the config is.
    QVERIFY(FileContent::read(config_.filePath(QStringLiteral("zem-cardtest/zem-cardtest.ini")))
                .contains(line.toUtf8()));

    // Started again with no option, it talks to the same line.
    QProcess second;
    window = start(second);
    QVERIFY2(window, second.readAllStandardError().constData());
    QVERIFY(display_->click(DesignPlace::middle(window->geometry.topLeft(), *identify)));
    QVERIFY2(identifiedTimes(2), qPrintable(windowsOf(second)));
    QCOMPARE(simLog_, kIdentify + kIdentify);
    QVERIFY(closed(second, *window));
}

namespace {

QInputDialog *otherDeviceDialog(const QWidget &window)
{
    for (QInputDialog *dialog : window.findChildren<QInputDialog *>(PortChooser::kOtherDeviceName))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// The window active, asked again as a person clicks a window that did not come to the front: a
// request that comes before the window manager has taken the window in is not heard.
bool activated(QWidget &window)
{
    return QTest::qWaitFor(
        [&] {
            if (!window.isActiveWindow())
                window.activateWindow();
            return window.isActiveWindow();
        },
        static_cast<int>(kMapTimeout.count()));
}

// Qt's model of the file system that the completer offers from.
QFileSystemModel *filesOf(const QCompleter &completer)
{
    if (auto *files = qobject_cast<QFileSystemModel *>(completer.model()))
        return files;
    auto *entries = qobject_cast<QSortFilterProxyModel *>(completer.model());
    return entries ? qobject_cast<QFileSystemModel *>(entries->sourceModel()) : nullptr;
}

} // namespace

// Escape closes the completion's list and leaves the dialog; the list stays closed when the
// dialog is left and activated again; the next Escape closes the dialog, choosing nothing.
void TestRealPortChoice::escapeClosesTheListThenTheDialog()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"ttyz10", "ttyz2", "ttyz1"})
        QVERIFY(
            QFile::link(QStringLiteral("/dev/null"), folder.filePath(QString::fromLatin1(name))));
    WindowHarness h;
    const QString before = QString::fromStdString(h.sim.devicePath());
    h.window.setPortSource([] { return QList<SerialPorts::Port>(); });
    QVERIFY2(activated(h.window), "the main window never came to the front");

    QWidget *label = h.find("Label1");
    QVERIFY(display_->rightClick(label->mapToGlobal(label->rect().center())));
    QVERIFY2(QTest::qWaitFor([] { return PortChooser::shownMenu() != nullptr; },
                             static_cast<int>(kMapTimeout.count())),
             "the menu never showed");
    QVERIFY(display_->typeKey(QStringLiteral("o")));
    QTRY_VERIFY_WITH_TIMEOUT(otherDeviceDialog(h.window), static_cast<int>(kMapTimeout.count()));
    QInputDialog *dialog = otherDeviceDialog(h.window);
    QVERIFY2(activated(*dialog), "the dialog never came to the front");
    auto *edit = dialog->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTRY_VERIFY(edit->hasFocus());
    QAbstractItemView *list = edit->completer()->popup();

    // The folder's name has capitals, which these keys cannot type; its contents are typed.
    edit->setText(folder.path() + QChar(u'/'));
    for (const QString &key : keysFor(QStringLiteral("ttyz")))
        QVERIFY(display_->typeKey(key));
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), static_cast<int>(kLineTimeout.count()));
    QTRY_COMPARE(list->model()->rowCount(), 3);
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    QCOMPARE(shown, (QStringList{u"ttyz1"_s, u"ttyz2"_s, u"ttyz10"_s}));

    QVERIFY(display_->typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY2(!list->isVisible(), "Escape left the list open");
    QVERIFY(otherDeviceDialog(h.window));
    // A device that comes meanwhile (an adapter plugged in, a pseudo-terminal opened) has the
    // folder read again: that brings no list back either.
    QFileSystemModel *files = filesOf(*edit->completer());
    QVERIFY(files);
    const QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("ttyz3"))));
    QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(loaded.begin(), loaded.end(),
                                          [&](const QList<QVariant> &signal) {
                                              return signal.value(0).toString() == folder.path();
                                          }),
                              "the folder was never read again",
                              static_cast<int>(kLineTimeout.count()));
    QCoreApplication::processEvents();
    QVERIFY2(!list->isVisible(), "the list came back with no key typed");

    // Away to another window and back, as a person looks something up meanwhile.
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
    elsewhere.resize(200, 100);
    elsewhere.show();
    QVERIFY2(activated(elsewhere), "the other window never came to the front");
    QVERIFY2(activated(*dialog), "the dialog never came back to the front");
    QTRY_VERIFY(edit->hasFocus());
    QCoreApplication::processEvents();
    QVERIFY2(!list->isVisible(), "the list came back with the dialog");
    elsewhere.hide();
    QVERIFY2(activated(*dialog), "the dialog never came back to the front");

    QVERIFY(display_->typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY2(!otherDeviceDialog(h.window), "the second Escape left the dialog open");
    QCOMPARE(h.window.findChild<QWidget *>(QStringLiteral("Option1"))
                 ->toolTip()
                 .section(QChar(u'\n'), 0, 0),
             QStringLiteral("Comm Port 1: ") + before);
}

int main(int argc, char *argv[])
{
    // The server and its window manager come first: the application connects as it is made.
    VirtualDisplay display;
    QString why;
    bool started = display.start(&why);
    if (started && !display.startWindowManager(&why))
        started = false;
    if (started)
        display.useInThisProcess();
    else
        why = QStringLiteral("no X server with a window manager can be started here: ") + why;
    QApplication app(argc, argv);
    TestRealPortChoice test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realportchoice.moc"
