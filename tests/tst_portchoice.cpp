// Choosing the device behind each port from the window: the menu of the ports present, "Other
// device...", the default, the tooltips, and the choice remembered for the next start, in a
// scratch config folder of the test's own.

#include "commandline.h"
#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "menuentries.h"
#include "operatortexts.h"
#include "portchoices.h"
#include "portchooser.h"
#include "runsetup.h"
#include "unprivileged.h"
#include "windowharness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QBuffer>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace OperatorTexts;

// Drives the window's port menus by mouse and keyboard and checks the outcome in the menu, the
// tooltips, the settings file and the program's own output. Most tests open a window, send a
// context-menu event to a port's control, pick an entry, and then compare. To see what the next
// start would find, they read through a freshly made PortChoices rather than the window's own. All
// of them share one scratch folder that initTestCase() points the configuration at and init()
// empties before each row. The metatype declared here lets a port stand in a test data column.
Q_DECLARE_METATYPE(SerialPorts::Port)

namespace {

using Port = SerialPorts::Port;

// ZEM_CARDTEST_PATH has to be a string literal set by the build, as QStringLiteral takes nothing
// else. The path is used in two ways: as the first argument when a command line is parsed, and as
// the program that is started in the tests that run a process.
const QString kProgram = QStringLiteral(ZEM_CARDTEST_PATH);
// The tests that use this path need it to be absent on the machine: opening it has to fail because
// there is no such device.
const QString kGone = QStringLiteral("/dev/serial/by-id/usb-zem-test-gone-if00-port0");

// Ten ports as a busy machine has them: adapters with stable names and details, plain ports.
QList<Port> tenPorts()
{
    // Order matters here: the adapters come first and the plain ports after, and menuOfTenPorts()
    // counts on the menu keeping it.
    QList<Port> ports;
    for (int i = 0; i < 5; ++i) {
        // The serial number ties the parts of an adapter together: i = 2 gives A10K2, so
        // /dev/ttyUSB2 has the stable name ending in A10K2-if00-port0. Tests that spell out that
        // name depend on this numbering.
        const QString serial = QStringLiteral("A10K%1").arg(i);
        ports.append({QStringLiteral("/dev/ttyUSB%1").arg(i),
                      QStringLiteral("FT232R USB UART"),
                      QStringLiteral("FTDI"),
                      serial,
                      {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_%1-if00-port0")
                           .arg(serial)}});
    }
    // The plain ports include /dev/ttyS0 and /dev/ttyS1, the defaults of the two ports. So a
    // default device is also in the system's list, which lets the tests tell the default's entry
    // from the system's entry for the same device.
    for (int i = 0; i < 5; ++i)
        ports.append({QStringLiteral("/dev/ttyS%1").arg(i), QString(), QString(), QString(), {}});
    return ports;
}

// The texts keep their mnemonic ampersands, so expected values have to be written with them.
// Separators are left out, so a position in this list is not a position in menu.actions().
QStringList entryTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// Finds an entry by the device it carries as data rather than by its text, as the text may go on
// with the maker, the serial number and so on. The first match wins, and nullptr means that no
// entry stands for the device.
QAction *entryFor(const QMenu &menu, const QString &device)
{
    for (QAction *action : menu.actions()) {
        if (action->data().toString() == device)
            return action;
    }
    return nullptr;
}

// Compares the start of the text because the default's entry goes on with the device, as in
// "&Default: /dev/ttyS0". The mnemonic's ampersand is part of the text, so callers have to pass
// it.
QAction *entryTexted(const QMenu &menu, const QString &start)
{
    for (QAction *action : menu.actions()) {
        if (action->text().startsWith(start))
            return action;
    }
    return nullptr;
}

// A right-click on the control, as the mouse sends it.
QMenu *rightClick(QWidget *on)
{
    // The event carries the same point twice, in the control's own coordinates and in those of the
    // screen.
    const QPoint inside = on->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, on->mapToGlobal(inside));
    // The event is handled before sendEvent() returns, so the menu can be asked for at once. This
    // counts on the menu opening without an event loop of its own, which would hold this call
    // until the menu closed.
    QApplication::sendEvent(on, &event);
    return PortChooser::shownMenu();
}

// Picks the entry with the mouse, which also closes the menu.
void pick(QMenu &menu, QAction *entry)
{
    // The entry's rectangle is in the menu's coordinates, so the menu has to be shown and laid
    // out. The choice has been made when the click returns. Callers then open the menu anew
    // instead of going on with the old pointer.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entry).center());
}

// Returns nullptr when no such dialog is on the screen, and the tests wait for that to learn that
// it has closed.
QInputDialog *otherDeviceDialog(const MainWindow &window)
{
    for (QInputDialog *dialog :
         window.findChildren<QInputDialog *>(QStringLiteral("otherDevice"))) {
        // A dialog that was closed can remain a child of the window until it is deleted, so being
        // found by name is not enough.
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Stops the whole test program on arguments that do not parse, since a helper that returns a value
// cannot use QVERIFY. Callers dereference the result within the call to RunSetup::start(), so the
// CommandLine lives just until the end of that statement.
std::unique_ptr<CommandLine> parsed(const QStringList &arguments)
{
    auto commandLine = std::make_unique<CommandLine>();
    // The program's path goes first, in the place argv[0] has on a real command line.
    const CommandLine::Action action = commandLine->parse(QStringList{kProgram} + arguments);
    if (action != CommandLine::Action::Run && action != CommandLine::Action::Script)
        qFatal("the arguments do not parse: %s", qPrintable(commandLine->errorText()));
    return commandLine;
}

// The device chosen for the port, or "(none)".
QString chosen(const PortChoices &choices, CommPort port)
{
    // This tells "nothing chosen" from "the default chosen for want of anything else": with no
    // choice made it gives "(none)", while deviceFor() gives /dev/ttyS0 for port 1.
    return choices.chosen(port).value_or(QStringLiteral("(none)"));
}

// Has to stay the same text that chosen() falls back to, or the comparisons for "nothing chosen"
// fail.
const QString kNone = QStringLiteral("(none)");

// Not drawn; joins the characters beside it so that no line breaks between them.
constexpr QChar kWordJoiner = QChar(0x2060);

// The lines a label's text is drawn in at the label's width, as its word wrap breaks them,
// without the characters that only join.
QStringList drawnLines(const QLabel &label)
{
    // Lays the text out a second time, with the label's own font, because a QLabel does not tell
    // where it broke its lines. The result stands for what is drawn as long as font and width are
    // the label's.
    QTextLayout layout(label.text(), label.font());
    layout.beginLayout();
    // Each line begins where the one before it ended, so a line needs its width before the next is
    // created. An invalid line means that the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(label.contentsRect().width());
    layout.endLayout();
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The positions count the joining characters too, so the piece is cut out of the unchanged
        // text first and the joiners are removed from it afterwards. The other way round, the
        // positions would point too far along.
        lines << label.text().mid(line.textStart(), line.textLength()).remove(kWordJoiner);
    }
    return lines;
}

// The label of the box that draws its informative text.
const QLabel *informativeLabel(const QWidget &box, const QString &informative)
{
    // A message box has other labels as well, so the right one is known by its text. The joiners
    // are taken out of a copy first, as the text to compare with comes without them. A nullptr
    // leaves the caller with no lines, which its check on their number catches.
    for (const QLabel *label : box.findChildren<QLabel *>()) {
        if (label->isVisible() && QString(label->text()).remove(kWordJoiner) == informative)
            return label;
    }
    return nullptr;
}

} // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data gives the rows for
// the slot of the same name, and init() runs before each row, so no row sees the file another one
// left.
class TestPortChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void menuEntries_data();
    void menuEntries();
    void menuOfTenPorts();
    void everyPortControlOpensItsMenu_data();
    void everyPortControlOpensItsMenu();
    void keyboardOpensTheMenu_data();
    void keyboardOpensTheMenu();
    void fixedEntriesStayInPlace_data();
    void fixedEntriesStayInPlace();
    void emulatorIsNamed();
    void defaultWritesNothing_data();
    void defaultWritesNothing();
    void pickedPortIsUsedAndRemembered();
    void defaultEntryForgetsTheChoice();
    void otherDevice_data();
    void otherDevice();
    void checkedEntry_data();
    void checkedEntry();
    void otherDeviceCompletes_data();
    void otherDeviceCompletes();
    void escapeClosesTheListThenTheDialog();
    void unableToOpenKeepsPathsWhole_data();
    void unableToOpenKeepsPathsWhole();
    void tooltipsNameTheDeviceInUse();
    void goneDeviceIsKeptAndSaysWhy();
    void choiceThatCannotBeSavedHoldsForTheRun();
    void nothingRememberedIsThePlainProgram();

    void devicesAtStart_data();
    void devicesAtStart();
    void settingsThatMakeNoSense_data();
    void settingsThatMakeNoSense();
    void unreadableSettings();
    void scriptedRunUsesTheChoice();

private:
    // A window on the emulator with its choices in the scratch folder.
    std::unique_ptr<WindowHarness> harness(const QList<Port> &ports = {});

    // Lives as long as the test object, so the folder is there for each test and goes with its
    // contents at the end.
    QTemporaryDir config_;
    // The choices behind the window that harness() made last. The window is given a plain pointer
    // to them, so they have to outlive it: the test's harness is destroyed when the slot returns,
    // and these are replaced only at the next init() or harness(). Hence one harness at a time.
    std::unique_ptr<PortChoices> choices_;
};

void TestPortChoice::initTestCase()
{
    QVERIFY(config_.isValid());
    // The user's own config is never touched: everything here, the programs started included,
    // looks in the scratch folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    // Proves that the variable just set takes effect before anything is written. When
    // initTestCase() fails, QtTest runs none of the tests, so the user's own settings stay
    // untouched.
    QCOMPARE(PortChoices::userFileName(),
             config_.filePath(QStringLiteral("zem-cardtest/zem-cardtest.ini")));
}

void TestPortChoice::init()
{
    // Done before each test rather than after it, as a failed check leaves the slot early. The
    // folder goes with the file, so tests can also check whether the folder was made, and a folder
    // put in the file's place is removed too.
    choices_.reset();
    QDir(config_.filePath(QStringLiteral("zem-cardtest"))).removeRecursively();
}

std::unique_ptr<WindowHarness> TestPortChoice::harness(const QList<Port> &ports)
{
    auto h = std::make_unique<WindowHarness>();
    // Made here and not in init(), so that whatever a test saved beforehand is found by the
    // window, as at a real start.
    choices_ = std::make_unique<PortChoices>();
    h->window.setPortChoices(choices_.get());
    // The list is captured by value because the window asks the source again whenever a menu
    // opens, long after this function has returned. With no argument the list is empty, as on a
    // machine without ports.
    h->window.setPortSource([ports] { return ports; });
    return h;
}

void TestPortChoice::menuEntries_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<QString>("entry");
    // The device that picking the entry has to store: the stable name where there is one,
    // otherwise the device itself.
    QTest::addColumn<QString>("chosen");

    const QString byId = QStringLiteral("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
    QTest::newRow("stable name, device and every detail")
        << Port{QStringLiteral("/dev/ttyUSB0"),
                QStringLiteral("USB-Serial Controller"),
                QStringLiteral("Prolific"),
                QStringLiteral("0123"),
                {byId}}
        << byId + QStringLiteral(" (/dev/ttyUSB0): USB-Serial Controller, Prolific, serial number "
                                 "0123")
        << byId;
    QTest::newRow("no stable name")
        << Port{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Reader"), QString(), QString(), {}}
        << QStringLiteral("/dev/ttyACM0: Reader") << QStringLiteral("/dev/ttyACM0");
    // With no details there is no colon after the device.
    QTest::newRow("nothing known but the device")
        << Port{QStringLiteral("/dev/ttyS4"), QString(), QString(), QString(), {}}
        << QStringLiteral("/dev/ttyS4") << QStringLiteral("/dev/ttyS4");
    // Details that are missing leave no stray commas behind.
    QTest::newRow("serial number alone")
        << Port{QStringLiteral("/dev/ttyUSB3"), QString(), QString(), QStringLiteral("XYZ"), {}}
        << QStringLiteral("/dev/ttyUSB3: serial number XYZ") << QStringLiteral("/dev/ttyUSB3");
    // An ampersand would otherwise make the next letter a shortcut and vanish from the entry.
    QTest::newRow("ampersand in the maker")
        << Port{QStringLiteral("/dev/ttyUSB1"),
                QString(),
                QStringLiteral("Smith & Sons"),
                QString(),
                {}}
        << QStringLiteral("/dev/ttyUSB1: Smith && Sons") << QStringLiteral("/dev/ttyUSB1");
}

void TestPortChoice::menuEntries()
{
    QFETCH(Port, port);
    QFETCH(QString, entry);
    QFETCH(QString, chosen);
    const auto h = harness({port});

    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    // The emulator's line, which the system does not list, is the device in use: its entry comes
    // after those that are always there.
    const QString reader = QString::fromStdString(h->sim.devicePath());
    QCOMPARE(entryTexts(*menu),
             (QStringList{QStringLiteral("&Default: /dev/ttyS0"), entry,
                          QStringLiteral("&Other device..."), reader, QStringLiteral("&Line")}));
    QCOMPARE(checkedTexts(*menu), QStringList{reader});
    pick(*menu, entryFor(*menu, chosen));
    QVERIFY(!PortChooser::shownMenu());
    // The leading colons reach the helper function, which the fetched variable of the same name
    // hides.
    QCOMPARE(::chosen(*choices_, CommPort::One), chosen);
}

void TestPortChoice::menuOfTenPorts()
{
    const auto h = harness(tenPorts());
    QMenu *menu = rightClick(h->find("Option2"));
    QVERIFY(menu);
    const QStringList texts = entryTexts(*menu);
    // One default, ten ports, "Other device...", the entry of the device in use and "&Line" make
    // 14. Separators are not counted.
    QCOMPARE(texts.size(), 14);
    QCOMPARE(texts.first(), QStringLiteral("&Default: /dev/ttyS1"));
    QCOMPARE(texts.at(1),
             QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K0-if00-port0 "
                            "(/dev/ttyUSB0): FT232R USB UART, FTDI, serial number A10K0"));
    // The default is at 0, the five adapters at 1 to 5 and the plain ports at 6 to 10, so
    // /dev/ttyS4 is the last of the system's ports.
    QCOMPARE(texts.at(10), QStringLiteral("/dev/ttyS4"));
    QCOMPARE(texts.at(11), QStringLiteral("&Other device..."));
    // Port 2 is on a device that none of the system's entries is: it comes below them, checked
    // alone.
    QCOMPARE(texts.at(12), WindowHarness::kMissingDevice);
    QCOMPARE(checkedTexts(*menu), QStringList{WindowHarness::kMissingDevice});
    QCOMPARE(texts.last(), QStringLiteral("&Line"));
    menu->close();

    // The list is looked up each time the menu opens: a port that came meanwhile is there.
    QList<Port> more = tenPorts();
    more.append({QStringLiteral("/dev/ttyUSB9"), QString(), QString(), QString(), {}});
    h->window.setPortSource([more] { return more; });
    menu = rightClick(h->find("Option2"));
    QVERIFY(menu);
    QVERIFY(entryFor(*menu, QStringLiteral("/dev/ttyUSB9")));
    menu->close();
}

void TestPortChoice::everyPortControlOpensItsMenu_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("port");
    QTest::newRow("Option1") << "Option1" << 1;
    QTest::newRow("Label1") << "Label1" << 1;
    QTest::newRow("Option2") << "Option2" << 2;
    QTest::newRow("Label2") << "Label2" << 2;
}

void TestPortChoice::everyPortControlOpensItsMenu()
{
    QFETCH(QString, control);
    QFETCH(int, port);
    // The cast needs CommPort's values to be the port numbers themselves, 1 and 2.
    const CommPort chosenPort = static_cast<CommPort>(port);
    const CommPort otherPort = chosenPort == CommPort::One ? CommPort::Two : CommPort::One;
    const auto h = harness(tenPorts());
    // Noted before the pick, so that the end of the test can show that a choice for one port
    // leaves the other alone, in what is stored as well as in what is used.
    const QString before = choices_->deviceFor(otherPort);

    QMenu *menu = rightClick(h->find(control.toLatin1().constData()));
    QVERIFY(menu);
    // /dev/ttyS3 is the default of neither port, so finding it stored can only come from this
    // pick.
    pick(*menu, entryFor(*menu, QStringLiteral("/dev/ttyS3")));
    QCOMPARE(chosen(*choices_, chosenPort), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(chosen(*choices_, otherPort), kNone);
    QCOMPARE(choices_->deviceFor(otherPort), before);
    // The right button chooses a device, not the port.
    QVERIFY(h->find<QAbstractButton>("Option1")->isChecked());
}

void TestPortChoice::keyboardOpensTheMenu_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("shiftF10"); // else the Menu key, which Qt turns into a menu event
    QTest::addColumn<QString>("standard");
    QTest::newRow("Menu key on port 1") << "Option1" << false << "&Default: /dev/ttyS0";
    QTest::newRow("Shift+F10 on port 1") << "Option1" << true << "&Default: /dev/ttyS0";
    QTest::newRow("Shift+F10 on port 2") << "Option2" << true << "&Default: /dev/ttyS1";
}

void TestPortChoice::keyboardOpensTheMenu()
{
    QFETCH(QString, option);
    QFETCH(bool, shiftF10);
    QFETCH(QString, standard);
    const auto h = harness(tenPorts());
    // A widget has the keyboard focus only in the active window, and activation is up to the
    // window system, so it is waited for before the focus is set and checked.
    h->window.activateWindow();
    QTRY_VERIFY(h->window.isActiveWindow());
    QWidget *focused = h->find(option.toLatin1().constData());
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    if (shiftF10) {
        QTest::keyClick(focused, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        // This has the reason Keyboard, where rightClick() sends Mouse. It still carries a
        // position, the middle of the control.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, focused->rect().center(),
                                focused->mapToGlobal(focused->rect().center()));
        QApplication::sendEvent(focused, &event);
    }
    QMenu *menu = PortChooser::shownMenu();
    QVERIFY(menu);
    // The default's entry tells whose menu came up: /dev/ttyS0 is port 1's and /dev/ttyS1 is port
    // 2's.
    QCOMPARE(menu->actions().first()->text(), standard);
    // The mnemonic takes the operator to "Other device..." without the mouse.
    QTest::keyClick(menu, Qt::Key_O);
    QTRY_VERIFY(otherDeviceDialog(h->window));
    otherDeviceDialog(h->window)->reject();
}

namespace {

// Where an entry stands in a menu: its place among the entries and its rows on the screen.
struct Place
{
    int index;
    int top;
    int bottom;
    // Comparing two QMaps needs this for their values. The rows count as well as the index, since
    // an entry can keep its index and still move on the screen when something above it changes
    // height.
    bool operator==(const Place &other) const
    {
        return index == other.index && top == other.top && bottom == other.bottom;
    }
};

// The entries every menu of the port has (its default, the system's ports, "Other device..."),
// by their texts, where the menu shows them.
QMap<QString, Place> fixedPlaces(const QMenu &menu)
{
    QStringList fixed{QStringLiteral("&Other device...")};
    // For an adapter the stable name is the by-id path, and for a plain port it is the device
    // itself, so these names cover all ten ports.
    for (const Port &port : tenPorts())
        fixed << port.stableName();
    QMap<QString, Place> places;
    const QList<QAction *> entries = menu.actions();
    for (int i = 0; i < entries.size(); ++i) {
        const QAction *entry = entries.at(i);
        // actionGeometry() takes a pointer to a non-const action but only looks it up, so the cast
        // changes nothing.
        const QRect rows = menu.actionGeometry(const_cast<QAction *>(entry));
        const QString data = entry->data().toString();
        // The default is recognised by its text before the data is looked at. If its entry carried
        // /dev/ttyS0 as data and the data were tested first, it would share a key with the
        // system's entry for that device, and one place would overwrite the other.
        if (entry->text().startsWith(QStringLiteral("&Default")) || fixed.contains(entry->text()))
            places.insert(entry->text(), {i, rows.top(), rows.bottom()});
        else if (fixed.contains(data))
            places.insert(data, {i, rows.top(), rows.bottom()});
    }
    return places;
}

// Text for the failure message: key, index, top and bottom row of each entry. QMap goes through
// its keys in order, so two of these texts can be compared side by side.
QString described(const QMap<QString, Place> &places)
{
    QStringList lines;
    for (auto place = places.begin(); place != places.end(); ++place)
        lines << QStringLiteral("%1 #%2 %3-%4")
                     .arg(place.key())
                     .arg(place->index)
                     .arg(place->top)
                     .arg(place->bottom);
    return lines.join(QStringLiteral("; "));
}

// The program's window as main() makes it for these arguments, on the ten ports.
struct StartedWindow
{
    explicit StartedWindow(const QStringList &arguments) : setup(errors)
    {
        // Opened before start() runs, as that may write its errors here.
        errors.open(QIODevice::WriteOnly);
        // The ports are decided in here, so port1(), port2() and emulatorDevice() are asked for
        // afterwards. The window is made even if the start failed, so tests check the flag first.
        started = setup.start(*parsed(arguments), &remembered);
        window = std::make_unique<MainWindow>(setup.port1(), setup.port2());
        window->setPortChoices(&remembered);
        window->setBuiltInEmulator(setup.emulatorDevice());
        window->setPortSource([] { return tenPorts(); });
        window->show();
    }

    // The order of the members matters. The buffer has to exist before the setup that refers to
    // it, and as destruction runs backwards, the window goes first, while the choices it points to
    // and the setup it was made from are still there.
    MessageBoxCatcher catcher;
    PortChoices remembered;
    QBuffer errors;
    RunSetup setup;
    bool started = false;
    std::unique_ptr<MainWindow> window;
};

} // namespace

void TestPortChoice::fixedEntriesStayInPlace_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("checked"); // "sim": the built-in emulator's entry
    QTest::addColumn<bool>("ownEntry");   // the checked entry is the state's own

    QTest::newRow("nothing chosen")
        << QStringList() << QString() << "&Default: /dev/ttyS0" << false;
    QTest::newRow("a listed device chosen") << QStringList() << "/dev/ttyS3"
                                            << "/dev/ttyS3" << false;
    // This path is not among the ten ports, so it needs an entry of its own, while /dev/ttyS3
    // above is checked in the system's place.
    QTest::newRow("an unlisted device chosen") << QStringList() << "/tmp/zem-test-reader"
                                               << "/tmp/zem-test-reader" << true;
    // The command line wins over the remembered /dev/ttyS3, so the entry to be checked is the
    // given device, and it is one the system does not list.
    QTest::newRow("--port1 given")
        << QStringList{u"--port1"_s, u"/tmp/zem-test-given"_s} << "/dev/ttyS3"
        << "/tmp/zem-test-given" << true;
    // The name of the emulator's line is known only once it runs, so the row holds a mark that the
    // test replaces.
    QTest::newRow("--simulate") << QStringList{u"--simulate"_s} << "/dev/ttyS3"
                                << "sim" << true;
}

// A click where an entry was the last time the menu opened lands on that entry again, whatever
// was chosen meanwhile and however the program was started.
void TestPortChoice::fixedEntriesStayInPlace()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, remembered);
    QFETCH(QString, checked);
    QFETCH(bool, ownEntry);

    // The places in a plain start, with nothing remembered and no arguments, are the measure for
    // every row. They are taken before the row's choice is saved, and the block closes that window
    // before the next one opens.
    QMap<QString, Place> expected;
    {
        StartedWindow plain({});
        QVERIFY(plain.started);
        QMenu *menu = rightClick(plain.window->findChild<QWidget *>(QStringLiteral("Label1")));
        QVERIFY(menu);
        expected = fixedPlaces(*menu);
        menu->close();
    }
    // The default, ten ports and "Other device...".
    QCOMPARE(expected.size(), 12);

    if (!remembered.isEmpty())
        QVERIFY(PortChoices().remember(CommPort::One, remembered));
    StartedWindow started(arguments);
    QVERIFY2(started.started, qPrintable(started.setup.errorText()));
    QMenu *menu = rightClick(started.window->findChild<QWidget *>(QStringLiteral("Label1")));
    QVERIFY(menu);
    const QMap<QString, Place> places = fixedPlaces(*menu);
    // Compares index and rows of all twelve entries at once. One extra entry above any of them
    // would shift those below it and fail here.
    QVERIFY2(places == expected, qPrintable(described(places) + u" | "_s + described(expected)));

    if (checked == QLatin1String("sim"))
        checked = QStringLiteral("built-in emulator, ") + started.setup.emulatorDevice();
    QCOMPARE(checkedTexts(*menu), QStringList{checked});
    // The state's own entry: just below "Other device...", the last of those always there.
    const QList<QAction *> entries = menu->actions();
    const int other = expected.value(QStringLiteral("&Other device...")).index;
    // Works in both directions: where the row has no entry of its own, what follows "Other
    // device..." must not be the checked one. The position is one among all actions, separators
    // included, so the state's own entry has to follow with nothing between.
    QCOMPARE(entries.at(other + 1)->text() == checked, ownEntry);
    menu->close();
}

void TestPortChoice::emulatorIsNamed()
{
    // Saved first, so that the test can show that using the emulator for port 2 leaves this choice
    // in the file.
    QVERIFY(PortChoices().remember(CommPort::Two, QStringLiteral("/dev/ttyUSB1")));
    StartedWindow started({QStringLiteral("--simulate")});
    QVERIFY2(started.started, qPrintable(started.setup.errorText()));
    const QString line = started.setup.emulatorDevice();
    QVERIFY2(line.startsWith(QStringLiteral("/dev/pts/")), qPrintable(line));
    const QString named = QStringLiteral("built-in emulator, ") + line;
    const auto find = [&](const char *name) {
        return started.window->findChild<QWidget *>(QString::fromLatin1(name));
    };
    QCOMPARE(find("Option1")->toolTip(),
             QStringLiteral("Comm Port 1: %1\nRight-click \"Comm Port 1\" to choose another "
                            "device.")
                 .arg(named));
    QCOMPARE(find("Label1")->toolTip(), find("Option1")->toolTip());

    // Port 2 may use it too, for this run: what was chosen for it stays for the next.
    QMenu *menu = rightClick(find("Label2"));
    QVERIFY(menu);
    QAction *emulator = entryFor(*menu, line);
    QVERIFY(emulator);
    QCOMPARE(emulator->text(), named);
    QVERIFY(!emulator->isChecked());
    pick(*menu, emulator);
    QVERIFY(find("Option2")->toolTip().startsWith(QStringLiteral("Comm Port 2: ") + named));
    QCOMPARE(chosen(PortChoices(), CommPort::Two), QStringLiteral("/dev/ttyUSB1"));
    // Choosing a device for a port does not select the port, so port 2 is selected here. The
    // reader's answer in Text1 then shows that the line picked in the menu is really the one
    // opened.
    QTest::mouseClick(find("Option2"), Qt::LeftButton);
    QTest::mouseClick(find("Command1"), Qt::LeftButton);
    QCOMPARE(started.catcher.texts(), QStringList());
    QCOMPARE(started.window->fieldText(QStringLiteral("Text1")),
             QStringLiteral("ZEM SIM READER 1.0"));

    // Away from it and back: its entry stays in port 1's menu to come back to.
    menu = rightClick(find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryFor(*menu, QStringLiteral("/dev/ttyS3")));
    // A real port picked during an emulator run is remembered as usual. This also gives the last
    // check something to compare with.
    QCOMPARE(chosen(PortChoices(), CommPort::One), QStringLiteral("/dev/ttyS3"));
    menu = rightClick(find("Label1"));
    QVERIFY(menu);
    QCOMPARE(checkedTexts(*menu), QStringList{QStringLiteral("/dev/ttyS3")});
    pick(*menu, entryFor(*menu, line));
    QVERIFY(find("Label1")->toolTip().startsWith(QStringLiteral("Comm Port 1: ") + named));
    // Going back to the emulator changes what is used now but not what is stored: the file still
    // has /dev/ttyS3, a device that the next start can ask for.
    QCOMPARE(chosen(PortChoices(), CommPort::One), QStringLiteral("/dev/ttyS3"));
}

void TestPortChoice::defaultWritesNothing_data()
{
    QTest::addColumn<QString>("port1");
    QTest::addColumn<QString>("port2");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("kept"); // empty: no file
    QTest::newRow("nothing chosen before") << QString() << QString() << false << QByteArray();
    // Taking back the last choice removes the file but leaves the folder that was made for it, so
    // the folder is expected and the file is not.
    QTest::newRow("the port's choice taken back")
        << "/dev/ttyS2" << QString() << true << QByteArray();
    // With port 2 still chosen the file has to stay, holding that line and nothing about port 1.
    QTest::newRow("the other port's choice kept")
        << "/dev/ttyS2"
        << "/dev/ttyS3" << true << QByteArray("CommPort2=/dev/ttyS3");
}

// Only what the user chose is kept: back on the default, nothing is, and no file says so.
void TestPortChoice::defaultWritesNothing()
{
    QFETCH(QString, port1);
    QFETCH(QString, port2);
    QFETCH(bool, folder);
    QFETCH(QByteArray, kept);
    // Each choice is saved through an object of its own, so the second save has to keep what the
    // first one wrote.
    if (!port1.isEmpty())
        QVERIFY(PortChoices().remember(CommPort::One, port1));
    if (!port2.isEmpty())
        QVERIFY(PortChoices().remember(CommPort::Two, port2));
    const auto h = harness(tenPorts());
    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryTexted(*menu, QStringLiteral("&Default")));
    QCOMPARE(h->catcher.texts(), QStringList());
    QVERIFY(h->find("Option1")->toolTip().startsWith(QStringLiteral("Comm Port 1: /dev/ttyS0\n")));
    QCOMPARE(chosen(PortChoices(), CommPort::One), kNone);

    // Checks folder and file separately, as a file that is merely empty would also read as
    // "nothing chosen".
    const QFileInfo file(PortChoices::userFileName());
    QCOMPARE(QFileInfo::exists(file.absolutePath()), folder);
    QCOMPARE(file.exists(), !kept.isEmpty());
    if (!kept.isEmpty()) {
        const QByteArray saved = FileContent::read(file.filePath());
        QVERIFY2(saved.contains(kept) && !saved.contains("CommPort1"), saved.constData());
    }
}

void TestPortChoice::pickedPortIsUsedAndRemembered()
{
    const auto h = harness();
    const QString reader = QString::fromStdString(h->sim.devicePath());
    // The emulator's line is put in the system's list here, unlike in the other tests, so that it
    // can be picked as an ordinary port and is remembered like one.
    h->window.setPortSource([reader] {
        return QList<Port>{{reader, QStringLiteral("Emulated reader"), QString(), QString(), {}}};
    });

    // Port 2 starts on a device that is not there; the emulator is picked for it.
    QMenu *menu = rightClick(h->find("Label2"));
    QVERIFY(menu);
    pick(*menu, entryFor(*menu, reader));
    // Needed for the test to mean anything: port 1 is the one selected at the start and is on the
    // emulator already, so without this the command would succeed without touching port 2.
    h->select("Option2");
    h->click("Command1");
    QCOMPARE(h->catcher.texts(), QStringList());
    QCOMPARE(h->text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
    // One command and no more reached the emulator, so the line was opened once and used for this
    // request alone.
    QCOMPARE(h->commands(), QStringList{QStringLiteral("V\r")});

    // Remembered in the INI file, where the next start finds it.
    const QByteArray saved = FileContent::read(PortChoices::userFileName());
    QVERIFY2(saved.contains(reader.toUtf8()), saved.constData());
    QCOMPARE(chosen(PortChoices(), CommPort::Two), reader);
    QCOMPARE(chosen(PortChoices(), CommPort::One), kNone);

    // The menu marks the device in use, and nothing else.
    menu = rightClick(h->find("Label2"));
    QVERIFY(menu);
    QCOMPARE(checkedTexts(*menu), QStringList{entryFor(*menu, reader)->text()});
    // Position 1 is right below the default, the place of the system's ports. The device in use
    // gets no second entry below "Other device..." when the system lists it.
    QCOMPARE(entryTexts(*menu).at(1), entryFor(*menu, reader)->text());
    menu->close();
}

void TestPortChoice::defaultEntryForgetsTheChoice()
{
    const auto h = harness(tenPorts());
    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryFor(*menu, QStringLiteral("/dev/ttyS2")));
    // Read back through a new object, which makes sure that there is something in the file to
    // forget.
    QCOMPARE(chosen(PortChoices(), CommPort::One), QStringLiteral("/dev/ttyS2"));

    menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryTexted(*menu, QStringLiteral("&Default")));
    QCOMPARE(chosen(PortChoices(), CommPort::One), kNone);
    QVERIFY(h->find("Option1")->toolTip().startsWith(QStringLiteral("Comm Port 1: /dev/ttyS0\n")));
    menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    QCOMPARE(checkedTexts(*menu), QStringList{QStringLiteral("&Default: /dev/ttyS0")});
    menu->close();
}

void TestPortChoice::otherDevice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("chosen");
    // A path need not exist to be chosen: the adapter may be plugged in later.
    QTest::newRow("a path that is not there yet") << "/dev/ttyZEM7" << true;
    QTest::newRow("spaces around the path") << "  /dev/ttyZEM8 " << true;
    QTest::newRow("empty is no choice") << "" << false;
    QTest::newRow("spaces only are no choice") << "   " << false;
}

void TestPortChoice::otherDevice()
{
    QFETCH(QString, typed);
    QFETCH(bool, chosen);
    const auto h = harness(tenPorts());
    const QString before = QString::fromStdString(h->sim.devicePath());

    QMenu *menu = rightClick(h->find("Option1"));
    QVERIFY(menu);
    pick(*menu, entryTexted(*menu, QStringLiteral("&Other device")));
    QTRY_VERIFY(otherDeviceDialog(h->window));
    QInputDialog *dialog = otherDeviceDialog(h->window);
    QVERIFY(dialog->labelText().contains(QStringLiteral("\"Comm Port 1\"")));
    auto *edit = dialog->findChild<QLineEdit *>();
    QVERIFY(edit);
    // It starts from the device in use, ready to be typed over.
    QCOMPARE(edit->text(), before);
    QCOMPARE(edit->selectedText(), before);
    QTRY_VERIFY(edit->hasFocus());
    // The whole text is selected, so one Backspace empties the field. Typing alone would replace
    // it too, but the row with the empty text types nothing and would leave the old device
    // standing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!otherDeviceDialog(h->window));

    // Blank input changes nothing: the port stays on the device it had, and no choice is stored.
    // For "  /dev/ttyZEM8 " the device is the trimmed path.
    const QString device = chosen ? typed.trimmed() : before;
    QCOMPARE(::chosen(*choices_, CommPort::One), chosen ? device : kNone);
    QCOMPARE(h->find("Label1")->toolTip().section(QChar(u'\n'), 0, 0),
             QStringLiteral("Comm Port 1: ") + device);
}

void TestPortChoice::checkedEntry_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("ownEntry"); // right below "Other device..."

    const QString stable =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2-if00-port0");
    QTest::newRow("a plain port from the list") << "list"
                                                << "/dev/ttyS3"
                                                << "/dev/ttyS3" << false;
    QTest::newRow("an adapter from the list")
        << "list" << stable
        << stable + QStringLiteral(" (/dev/ttyUSB2): FT232R USB UART, FTDI, serial number A10K2")
        << false;
    // An emulator's link, which the system never lists: its own entry, below the fixed ones.
    QTest::newRow("another device") << "other"
                                    << "/tmp/zem-test-reader"
                                    << "/tmp/zem-test-reader" << true;
    QTest::newRow("the default, which the system lists too") << "default"
                                                             << "/dev/ttyS0"
                                                             << "&Default: /dev/ttyS0" << false;
}

void TestPortChoice::checkedEntry()
{
    QFETCH(QString, how);
    QFETCH(QString, device);
    QFETCH(QString, checked);
    QFETCH(bool, ownEntry);
    const auto h = harness(tenPorts());

    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    if (how == QLatin1String("list")) {
        pick(*menu, entryFor(*menu, device));
    } else if (how == QLatin1String("default")) {
        pick(*menu, entryTexted(*menu, QStringLiteral("&Default")));
    } else {
        pick(*menu, entryTexted(*menu, QStringLiteral("&Other device")));
        QTRY_VERIFY(otherDeviceDialog(h->window));
        // Sets the text without key presses, as the way the path is typed is not what this test
        // looks at.
        otherDeviceDialog(h->window)->setTextValue(device);
        otherDeviceDialog(h->window)->accept();
    }
    // The line break after the device is part of the comparison, so that /dev/ttyS3 would not be
    // taken for the start of a longer name such as /dev/ttyS30.
    QTRY_VERIFY(h->find("Label1")->toolTip().startsWith(QStringLiteral("Comm Port 1: ") + device +
                                                        QChar(u'\n')));

    menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    QCOMPARE(checkedTexts(*menu), QStringList{checked});
    const QStringList texts = entryTexts(*menu);
    // Without an entry of its own, "&Line" is what comes next in this list, so the comparison must
    // then be false. The list has no separators, so neighbours here are neighbouring entries.
    QCOMPARE(texts.at(texts.indexOf(QStringLiteral("&Other device...")) + 1) == checked, ownEntry);
    // The system's own list is all there, whatever is checked.
    for (const Port &port : tenPorts())
        QVERIFY2(entryFor(*menu, port.stableName()), qPrintable(port.device));
    menu->close();
}

void TestPortChoice::otherDeviceCompletes_data()
{
    // Typed after the folder's path. The offered names are relative to the same folder, as its own
    // path is known only at run time.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered");
    // The folder also holds readme.txt, which begins with the same letters but is a plain file and
    // must not be offered.
    QTest::newRow("a link to a device, not a file") << "rea" << QStringList{u"reader-link"_s};
    QTest::newRow("a folder") << "s" << QStringList{u"serial"_s};
    QTest::newRow("in a folder") << "serial/by-id/usb"
                                 << QStringList{u"serial/by-id/usb-zem-if00"_s};
    // Neither the plain file nor the FIFO of the same name: only character devices.
    QTest::newRow("devices in natural order")
        << "ttyZ" << QStringList{u"ttyZ0"_s, u"ttyZ1"_s, u"ttyZ2"_s, u"ttyZ10"_s, u"ttyZ15"_s};
    // tty is a link to a character device just like the ttyZ ones, so it is left out by its name
    // and not by its kind.
    QTest::newRow("not tty itself")
        << "tty" << QStringList{u"ttyZ0"_s, u"ttyZ1"_s, u"ttyZ2"_s, u"ttyZ10"_s, u"ttyZ15"_s};
    QTest::newRow("not ptmx") << "pt" << QStringList();
    QTest::newRow("nothing alike") << "x" << QStringList();
}

namespace {

// A folder of what a device folder holds: links to character devices (the emulator's line and
// the null device stand for serial ports), a folder of links, and what is no serial line at all.
bool makeDeviceFolder(const QTemporaryDir &folder, const QString &reader)
{
    const auto link = [&](const QString &target, const char *name) {
        return QFile::link(target, folder.filePath(QString::fromLatin1(name)));
    };
    const QString null = QStringLiteral("/dev/null");
    // The steps run from left to right and stop at the first that fails, so the folder
    // serial/by-id is there before the link inside it is made.
    bool made = link(reader, "reader-link") && QDir().mkpath(folder.filePath(u"serial/by-id"_s)) &&
                link(reader, "serial/by-id/usb-zem-if00") && link(null, "tty") &&
                link(QStringLiteral("/dev/ptmx"), "ptmx") &&
                link(folder.filePath(u"none"_s), "ttyZ9");
    // Made in a mixed order, so that the order expected later has to come from sorting and cannot
    // be the order of creation.
    for (const char *name : {"ttyZ10", "ttyZ2", "ttyZ15", "ttyZ0", "ttyZ1"})
        made = made && link(null, name);
    // Opening for writing is enough to create both files; they are closed when the function
    // returns.
    QFile note(folder.filePath(QStringLiteral("readme.txt")));
    QFile plain(folder.filePath(QStringLiteral("ttyZ3.txt")));
    return made && note.open(QIODevice::WriteOnly) && plain.open(QIODevice::WriteOnly) &&
           ::mkfifo(QFile::encodeName(folder.filePath(u"ttyZ4"_s)).constData(), 0600) == 0;
}

// The paths the completer offers now, in its order.
QStringList completions(const QCompleter &completer)
{
    // The completion model is a proxy whose rows are the current matches. pathFromIndex() wants an
    // index of the model underneath, so each row is mapped back first. If the cast fails, the list
    // stays empty.
    auto *offers = qobject_cast<QAbstractProxyModel *>(completer.completionModel());
    QStringList paths;
    for (int row = 0; offers && row < offers->rowCount(); ++row)
        paths << completer.pathFromIndex(offers->mapToSource(offers->index(row, 0)));
    return paths;
}

// Qt's model of the file system under the completer's, not a list of the program's own.
QFileSystemModel *filesOf(const QCompleter &completer)
{
    // The file system model may be the completer's model itself or may lie under one proxy that
    // filters and sorts it. Both are accepted, and nullptr means that neither is the case.
    if (auto *files = qobject_cast<QFileSystemModel *>(completer.model()))
        return files;
    auto *entries = qobject_cast<QAbstractProxyModel *>(completer.model());
    return entries ? qobject_cast<QFileSystemModel *>(entries->sourceModel()) : nullptr;
}

} // namespace

void TestPortChoice::otherDeviceCompletes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto h = harness(tenPorts());
    // Comes after the harness because the links point to the emulator's line, which exists only
    // once the emulator runs. The folder itself is declared earlier and so is removed after the
    // window is gone.
    QVERIFY(makeDeviceFolder(folder, QString::fromStdString(h->sim.devicePath())));

    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryTexted(*menu, QStringLiteral("&Other device")));
    QTRY_VERIFY(otherDeviceDialog(h->window));
    auto *edit = otherDeviceDialog(h->window)->findChild<QLineEdit *>();
    QVERIFY(edit);
    QCompleter *completer = edit->completer();
    QVERIFY(completer);
    QFileSystemModel *files = filesOf(*completer);
    QVERIFY(files);

    QTRY_VERIFY(edit->hasFocus());
    // setText() does not count as typing and brings up no completions; the key clicks that follow
    // do. The field needs the focus for the list to appear.
    edit->setText(folder.path() + QChar(u'/'));
    QTest::keyClicks(edit, typed);
    QStringList expected;
    for (const QString &name : offered)
        expected << folder.filePath(name);
    // The folder is read as the path reaches it, on a thread of the model's own; what it offers
    // follows the model at once, so "nothing" is known only once the folder has been read.
    const QString typedIn = QFileInfo(folder.path() + QChar(u'/') + typed).path();
    QTRY_VERIFY2(files->rowCount(files->index(typedIn)) > 0,
                 qPrintable(typedIn + u" never read"_s));
    QTRY_COMPARE(completions(*completer), expected);
    // The list must be on the screen exactly when there is something to offer; an empty list is
    // not shown.
    QTRY_COMPARE(completer->popup()->isVisible(), !offered.isEmpty());

    // Enter with no completion chosen takes the path as typed.
    QTest::keyClick(completer->popup()->isVisible() ? static_cast<QWidget *>(completer->popup())
                                                    : static_cast<QWidget *>(edit),
                    Qt::Key_Return);
    QTRY_VERIFY(!otherDeviceDialog(h->window));
    // For "rea" the stored path ends in "rea": the offer reader-link must not be filled in without
    // having been chosen.
    QCOMPARE(::chosen(*choices_, CommPort::One), folder.path() + QChar(u'/') + typed);
}

void TestPortChoice::escapeClosesTheListThenTheDialog()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto h = harness(tenPorts());
    const QString before = QString::fromStdString(h->sim.devicePath());
    QVERIFY(makeDeviceFolder(folder, before));
    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryTexted(*menu, QStringLiteral("&Other device")));
    QTRY_VERIFY(otherDeviceDialog(h->window));
    QInputDialog *dialog = otherDeviceDialog(h->window);
    auto *edit = dialog->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTRY_VERIFY(edit->hasFocus());
    QFileSystemModel *files = filesOf(*edit->completer());
    QVERIFY(files);
    QAbstractItemView *list = edit->completer()->popup();

    edit->setText(folder.path() + QChar(u'/'));
    QTest::keyClicks(edit, QStringLiteral("ttyZ"));
    QTRY_VERIFY(list->isVisible());
    // Sent to the list, as an open popup gets the keys before the field does. The dialog must not
    // react to this one.
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(dialog->isVisible());

    // What brought it back: a folder on the way coming in, and the dialog active again.
    for (const QString &loaded : {folder.path(), QStringLiteral("/tmp"), QStringLiteral("/")})
        emit files->directoryLoaded(loaded);
    // That the list stays hidden cannot be waited for, so the pending events are run first and the
    // check is made once they are done.
    QCoreApplication::processEvents();
    QVERIFY2(!list->isVisible(), "a folder read brought the list back with no key typed");
    // Moving the activation to the window and back makes the field lose and regain the focus,
    // which is the event under test.
    h->window.activateWindow();
    QTRY_VERIFY(h->window.isActiveWindow());
    dialog->activateWindow();
    QTRY_VERIFY(dialog->isActiveWindow());
    QTRY_VERIFY(edit->hasFocus());
    QCoreApplication::processEvents();
    QVERIFY2(!list->isVisible(), "the dialog activated again brought the list back");

    // The second Escape is the dialog's: nothing chosen.
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!otherDeviceDialog(h->window));
    QCOMPARE(::chosen(*choices_, CommPort::One), kNone);
    QVERIFY(h->find("Option1")->toolTip().startsWith(QStringLiteral("Comm Port 1: ") + before));
}

void TestPortChoice::unableToOpenKeepsPathsWhole_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("a USB adapter") << "/dev/ttyUSB0";
    // Slashes, hyphens and colons are places where a line may be broken, so the paths in these
    // rows offer many chances to be cut apart.
    QTest::newRow("an adapter's stable name")
        << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("a link in a deep folder") << "/tmp/zem-test/a-b/c-d/e-f/g-h/i-j/reader-link";
    QTest::newRow("a short pseudo-terminal") << "/dev/pts/97";
    QTest::newRow("a by-path name") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";
}

void TestPortChoice::unableToOpenKeepsPathsWhole()
{
    QFETCH(QString, device);
    // The device given here is the one behind port 2, so the test selects that port before sending
    // its command.
    WindowHarness h(device);
    QStringList lines;
    QString informative;
    // Looked at once the box has laid itself out for showing, before the catcher answers it.
    h.catcher.setOnShown([&] {
        QTimer::singleShot(0, [&] {
            // The box is not handed to the callback, so it is looked for among the top-level
            // windows, skipping those that are hidden or no message box.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                if (!box || !box->isVisible())
                    continue;
                informative = box->informativeText();
                if (const QLabel *label = informativeLabel(*box, informative))
                    lines = drawnLines(*label);
            }
        });
    });
    h.select("Option2");
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    // What the box holds is the text as the program wrote it.
    QVERIFY2(informative.contains(QStringLiteral("Comm Port 2 is %1.").arg(device)),
             qPrintable(informative));
    // Text that fits on one line would pass the check below without proving anything. This also
    // fails when the label was not found, as the list is then empty.
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(QChar(u'|'))));
    for (const QString &line : lines) {
        // A line that holds part of the path holds all of it.
        if (line.contains(QChar(u'/')))
            QVERIFY2(line.contains(device), qPrintable(lines.join(QChar(u'|'))));
    }
}

void TestPortChoice::tooltipsNameTheDeviceInUse()
{
    const auto h = harness(tenPorts());
    const QString reader = QString::fromStdString(h->sim.devicePath());
    const QString port1 = QStringLiteral("Comm Port 1: %1\nRight-click \"Comm Port 1\" to choose "
                                         "another device.")
                              .arg(reader);
    // Port 2 starts on a device that does not exist, and the tooltip names it all the same, since
    // it tells what is set and not what can be opened.
    const QString port2 = QStringLiteral("Comm Port 2: %1\nRight-click \"Comm Port 2\" to choose "
                                         "another device.")
                              .arg(WindowHarness::kMissingDevice);
    QCOMPARE(h->find("Option1")->toolTip(), port1);
    QCOMPARE(h->find("Label1")->toolTip(), port1);
    QCOMPARE(h->find("Option2")->toolTip(), port2);
    QCOMPARE(h->find("Label2")->toolTip(), port2);

    const QString stable =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2-if00-port0");
    QMenu *menu = rightClick(h->find("Label2"));
    QVERIFY(menu);
    pick(*menu, entryFor(*menu, stable));
    QCOMPARE(h->find("Option2")->toolTip().section(QChar(u'\n'), 0, 0),
             QStringLiteral("Comm Port 2: ") + stable);
    QCOMPARE(h->find("Label2")->toolTip(), h->find("Option2")->toolTip());
    // Port 1's tooltip is compared in full to show that the pick for port 2 left it as it was.
    QCOMPARE(h->find("Option1")->toolTip(), port1);
}

void TestPortChoice::goneDeviceIsKeptAndSaysWhy()
{
    // Chosen while the adapter was there; it is gone at this start.
    QVERIFY(PortChoices().remember(CommPort::One, kGone));
    PortChoices remembered;
    QBuffer errors;
    errors.open(QIODevice::WriteOnly);
    RunSetup setup(errors);
    QVERIFY(setup.start(*parsed({}), &remembered));
    // The start accepts the remembered device although it is absent and does not fall back to the
    // default. The failure comes only when the port is opened by the command below.
    QCOMPARE(setup.port1(), kGone);

    MessageBoxCatcher catcher;
    MainWindow window(setup.port1(), setup.port2());
    window.setPortChoices(&remembered);
    window.show();
    QTest::mouseClick(window.findChild<QWidget *>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(catcher.texts(), QStringList{kUnableToOpen});
    const QString informative = catcher.seen().first().informativeText;
    // The device stands at both places marked %1: a single arg() call replaces every occurrence of
    // the lowest number.
    QCOMPARE(informative,
             QStringLiteral("There is no device %1. Check the cable or adapter and the device "
                            "name. Comm Port 1 is %1. Right-click \"Comm Port 1\" to choose "
                            "another device.")
                 .arg(kGone));
    // Still the choice: a failed open forgets nothing.
    QCOMPARE(chosen(PortChoices(), CommPort::One), kGone);
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("Option1"))
                ->toolTip()
                .startsWith(QStringLiteral("Comm Port 1: ") + kGone));
}

void TestPortChoice::choiceThatCannotBeSavedHoldsForTheRun()
{
    // A folder where the file goes: nothing can be written there.
    QVERIFY(QDir().mkpath(PortChoices::userFileName()));
    const auto h = harness(tenPorts());
    QMenu *menu = rightClick(h->find("Label1"));
    QVERIFY(menu);
    pick(*menu, entryFor(*menu, QStringLiteral("/dev/ttyS3")));
    QCOMPARE(h->catcher.texts(),
             QStringList{QStringLiteral("Comm Port 1 uses /dev/ttyS3 for now, but the choice could "
                                        "not be remembered.")});
    QCOMPARE(h->catcher.seen().first().informativeText,
             QStringLiteral("%1 is not a file.").arg(PortChoices::userFileName()));
    // The choice counts for the running window even though saving failed, and the folder in the
    // file's place is left there rather than replaced.
    QVERIFY(h->find("Option1")->toolTip().startsWith(QStringLiteral("Comm Port 1: /dev/ttyS3\n")));
    QVERIFY(QFileInfo(PortChoices::userFileName()).isDir());
}

void TestPortChoice::nothingRememberedIsThePlainProgram()
{
    PortChoices remembered;
    QCOMPARE(chosen(remembered, CommPort::One), kNone);
    QBuffer errors;
    errors.open(QIODevice::WriteOnly);
    RunSetup setup(errors);
    QVERIFY(setup.start(*parsed({}), &remembered));
    QCOMPARE(setup.port1(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(setup.port2(), QStringLiteral("/dev/ttyS1"));

    MainWindow window(setup.port1(), setup.port2());
    window.setPortChoices(&remembered);
    window.setPortSource([] { return tenPorts(); });
    window.show();
    QVERIFY(window.findChild<QAbstractButton *>(QStringLiteral("Option1"))->isChecked());
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("Label2"))
                ->toolTip()
                .startsWith(QStringLiteral("Comm Port 2: /dev/ttyS1\n")));
    QMenu *menu = rightClick(window.findChild<QWidget *>(QStringLiteral("Label1")));
    QVERIFY(menu);
    // On its default, the port has that entry checked, and only that one: not the system's
    // entry for the same device as well.
    QCOMPARE(checkedTexts(*menu), QStringList{QStringLiteral("&Default: /dev/ttyS0")});
    // The system's entry for the default device is present too, which makes the check above
    // meaningful: it is listed but not checked.
    QVERIFY(entryFor(*menu, QStringLiteral("/dev/ttyS0")));
    menu->close();
    // Looking is no choosing: nothing is written until the operator picks a device.
    QVERIFY(!QFile::exists(PortChoices::userFileName()));
}

void TestPortChoice::devicesAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("remembered1");
    QTest::addColumn<QString>("remembered2");
    QTest::addColumn<QString>("port1"); // "sim": the emulator's line
    QTest::addColumn<QString>("port2");

    // An empty string stands for "nothing remembered", and the test then skips saving for that
    // port.
    const QString none;
    QTest::newRow("nothing remembered") << QStringList() << none << none << "/dev/ttyS0"
                                        << "/dev/ttyS1";
    QTest::newRow("both remembered") << QStringList() << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB1"
                                     << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB1";
    // Each port falls back on its own: a choice for port 2 does not keep port 1 from its default.
    QTest::newRow("port 2 remembered alone") << QStringList() << none << "/dev/ttyUSB1"
                                             << "/dev/ttyS0"
                                             << "/dev/ttyUSB1";
    QTest::newRow("--port1 over the remembered one")
        << QStringList{u"--port1"_s, u"/dev/ttyACM0"_s} << "/dev/ttyUSB0"
        << "/dev/ttyUSB1"
        << "/dev/ttyACM0"
        << "/dev/ttyUSB1";
    QTest::newRow("--port2 over the remembered one")
        << QStringList{u"--port2"_s, u"/dev/ttyACM1"_s} << "/dev/ttyUSB0"
        << "/dev/ttyUSB1"
        << "/dev/ttyUSB0"
        << "/dev/ttyACM1";
    QTest::newRow("--port1 with nothing remembered")
        << QStringList{u"--port1"_s, u"/dev/ttyACM0"_s} << none << none << "/dev/ttyACM0"
        << "/dev/ttyS1";
    // The emulator takes the place of port 1 alone, so port 2 stays on its remembered device.
    QTest::newRow("--simulate over the remembered one")
        << QStringList{u"--simulate"_s} << "/dev/ttyUSB0"
        << "/dev/ttyUSB1"
        << "sim"
        << "/dev/ttyUSB1";
}

void TestPortChoice::devicesAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, remembered1);
    QFETCH(QString, remembered2);
    QFETCH(QString, port1);
    QFETCH(QString, port2);
    {
        // The object that saves is gone before the next one is made, so the start below sees just
        // what reached the file.
        PortChoices saving;
        if (!remembered1.isEmpty())
            QVERIFY(saving.remember(CommPort::One, remembered1));
        if (!remembered2.isEmpty())
            QVERIFY(saving.remember(CommPort::Two, remembered2));
    }
    // Read after saving and before the start, so the comparison at the end covers what the start
    // itself might write.
    const QByteArray before = FileContent::read(PortChoices::userFileName());

    // Being const, it shows that start() needs no more than to read the choices.
    const PortChoices remembered;
    QBuffer errors;
    errors.open(QIODevice::WriteOnly);
    RunSetup setup(errors);
    QVERIFY2(setup.start(*parsed(arguments), &remembered), qPrintable(setup.errorText()));
    // The number of the pseudo-terminal differs from run to run, so only the folder is compared.
    if (port1 == QLatin1String("sim"))
        QVERIFY2(setup.port1().startsWith(QStringLiteral("/dev/pts/")), qPrintable(setup.port1()));
    else
        QCOMPARE(setup.port1(), port1);
    QCOMPARE(setup.port2(), port2);
    // What the command line gives is for this run: the file is as it was.
    QCOMPARE(FileContent::read(PortChoices::userFileName()), before);
}

void TestPortChoice::settingsThatMakeNoSense_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    // The length has to be given, as the first byte is zero and the text would otherwise end
    // before it began. The 10 bytes are the nine written here and the zero that closes the
    // literal.
    QTest::newRow("binary junk") << "file" << QByteArray("\x00\xff\x01[[[=\n\x7f", 10);
    QTest::newRow("a list where the device goes")
        << "file" << QByteArray("[Devices]\nCommPort1=/dev/ttyUSB0, /dev/ttyUSB1\n");
    QTest::newRow("an empty device") << "file" << QByteArray("[Devices]\nCommPort1=\n");
    // One mebibyte with no line break and no section.
    QTest::newRow("far too big") << "file" << QByteArray(1024 * 1024, 'x');
    QTest::newRow("a folder in its place") << "folder" << QByteArray();
    // Opening a FIFO waits for a writer that never comes: it must not even be opened.
    QTest::newRow("a FIFO in its place") << "fifo" << QByteArray();
}

void TestPortChoice::settingsThatMakeNoSense()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    const QString fileName = PortChoices::userFileName();
    // init() has removed the folder, and neither opening a file nor mkfifo() creates the folders
    // above it.
    QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    if (kind == QLatin1String("file")) {
        // The file is closed at the end of this block, so its content is written out before
        // anything reads it.
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(fileName));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
    }

    {
        const PortChoices remembered;
        QCOMPARE(chosen(remembered, CommPort::One), kNone);
        QCOMPARE(remembered.deviceFor(CommPort::One), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(remembered.deviceFor(CommPort::Two), QStringLiteral("/dev/ttyS1"));
    }

    // The program starts as with nothing remembered, and ends.
    const HeadlessProcess::Outcome listed = HeadlessProcess::run(kProgram, {u"--list-ports"_s});
    QCOMPARE(listed.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(listed.out.contains("/dev/ttyS0") && listed.out.contains("/dev/ttyS1"),
             listed.out.constData());

    // A choice made now replaces junk in a file; where no file can be written it holds for the
    // run and says so.
    PortChoices remembered;
    // A false result means "not saved", not "not accepted": deviceFor() gives the new device
    // either way.
    const bool saved = remembered.remember(CommPort::One, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(remembered.deviceFor(CommPort::One), QStringLiteral("/dev/ttyUSB0"));
    if (kind == QLatin1String("file")) {
        QVERIFY2(saved, qPrintable(remembered.error()));
        QCOMPARE(chosen(PortChoices(), CommPort::One), QStringLiteral("/dev/ttyUSB0"));
    } else {
        QVERIFY(!saved);
        QVERIFY2(remembered.error().contains(fileName), qPrintable(remembered.error()));
        // Takes the FIFO away. A folder cannot be removed like this and is left for the next
        // init().
        QFile::remove(fileName);
    }
}

void TestPortChoice::unreadableSettings()
{
    // Root reads any file: the program runs as nobody there, on a folder that nobody may enter.
    if (!Unprivileged::unavailable().isEmpty())
        QSKIP(qPrintable(Unprivileged::unavailable()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // QTemporaryDir makes a folder that only its owner may enter, so others are given the right to
    // read and enter it. That is why this test has a folder of its own and leaves the shared one
    // alone. The folder below needs the same.
    QVERIFY(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
    const QString folder = home.filePath(QStringLiteral("zem-cardtest"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther));
    const QString fileName = folder + QStringLiteral("/zem-cardtest.ini");
    {
        PortChoices saving(fileName);
        QVERIFY(saving.remember(CommPort::One, kGone));
    }
    const QStringList command = Unprivileged::command(kProgram, {u"--list-ports"_s});
    const auto list = [&] {
        // The variable is switched only while the program runs, which takes it over from the
        // test's environment, and is then set back so that later tests look in the shared folder
        // again.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        const HeadlessProcess::Outcome listed =
            HeadlessProcess::run(command.first(), command.mid(1));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        return listed;
    };

    // Readable, the program finds the choice there...
    QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther));
    HeadlessProcess::Outcome listed = list();
    QCOMPARE(listed.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(listed.out.contains(kGone.toUtf8()), listed.out.constData());

    // ...and unreadable, it starts as with nothing chosen.
    QVERIFY(QFile::setPermissions(fileName, QFileDevice::Permissions()));
    // Root can read the file whatever its permissions, so this check inside the test's own process
    // makes sense only for an ordinary user. For root, the program started below does the
    // checking.
    if (!Unprivileged::asRoot())
        QCOMPARE(chosen(PortChoices(fileName), CommPort::One), kNone);
    listed = list();
    QCOMPARE(listed.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(listed.out.contains("/dev/ttyS0") && !listed.out.contains(kGone.toUtf8()),
             listed.out.constData());
}

void TestPortChoice::scriptedRunUsesTheChoice()
{
    // The emulated reader lives in the test's process and the program runs in another; they meet
    // at the pseudo-terminal whose path is saved as port 2's choice.
    ReaderSim sim;
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    const QString reader = QString::fromStdString(sim.devicePath());
    QVERIFY(PortChoices().remember(CommPort::Two, reader));

    HeadlessProcess::Outcome run =
        HeadlessProcess::run(kProgram, {u"--identify"_s, u"--port"_s, u"2"_s});
    QVERIFY2(run.exitCode == ExpectedExit::kSuccess, run.err.constData());
    QCOMPARE(run.out, QByteArray("ZEM SIM READER 1.0\n"));
    // A single version request arrived, which shows that the run used the remembered line and not
    // the default.
    QCOMPARE(sim.commands(), std::vector<std::string>{"V\r"});

    // Gone: the run says which device and how to give another.
    QVERIFY(PortChoices().remember(CommPort::Two, kGone));
    // The same arguments as before, so the different outcome comes from the remembered device
    // alone.
    run = HeadlessProcess::run(kProgram, {u"--identify"_s, u"--port"_s, u"2"_s});
    QCOMPARE(run.exitCode, ExpectedExit::kFailure);
    QVERIFY2(run.err.contains(kUnableToOpen.toUtf8()), run.err.constData());
    const QByteArray named =
        QStringLiteral("Comm Port 2 is %1. Give another with --port2 DEVICE.").arg(kGone).toUtf8();
    QVERIFY2(run.err.contains(named), run.err.constData());

    // --port2 for this run only.
    run = HeadlessProcess::run(kProgram,
                               {u"--identify"_s, u"--port"_s, u"2"_s, u"--port2"_s, reader});
    QVERIFY2(run.exitCode == ExpectedExit::kSuccess, run.err.constData());
    QCOMPARE(chosen(PortChoices(), CommPort::Two), kGone);
    sim.stop();
}

// Creates the QApplication that the windows need and runs the slots. The generated file below is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPortChoice)
#include "tst_portchoice.moc"
