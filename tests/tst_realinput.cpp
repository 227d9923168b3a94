// Typing and clicking on a real X server: each key and click comes from the server's keyboard
// and mouse (XTEST) through Qt's xcb platform, with the text X gives a key, which is not what a
// synthetic key event carries: Delete types U+007F there, and Ctrl+A types U+0001.

#include "contextmenus.h"
#include "portchooser.h"
#include "virtualdisplay.h"
#include "windowharness.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kControlPrefix = QStringLiteral("Ctrl+");

// Counts the key presses that reach a control, swallowed ones included: installed after the
// window's own key filter, it sees each press first.
class KeyPressCounter : public QObject
{
public:
    explicit KeyPressCounter(QObject *target) : target_(target)
    {
        target->installEventFilter(this);
    }
    ~KeyPressCounter() override { target_->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == target_ && event->type() == QEvent::KeyPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }

private:
    QObject *target_;
};

} // namespace

class TestRealInput : public QObject
{
    Q_OBJECT

public:
    TestRealInput(VirtualDisplay *display, QString why) : display_(display), why_(std::move(why)) {}

private slots:
    void initTestCase();
    void typing_data();
    void typing();
    void labelClicks_data();
    void labelClicks();
    void focusAtStart();
    void enterPressesAFocusedButton_data();
    void enterPressesAFocusedButton();
    void menuKeysOpenTheMenu_data();
    void menuKeysOpenTheMenu();

private:
    VirtualDisplay *display_;
    QString why_;
};

void TestRealInput::initTestCase()
{
    if (!display_)
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why_));
}

void TestRealInput::typing_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("after");

    const QString none;
    QTest::newRow("digits typed") << none << QStringList{u"0"_s, u"4"_s, u"2"_s} << "042";
    QTest::newRow("letter swallowed") << none << QStringList{u"1"_s, u"a"_s, u"2"_s} << "12";
    QTest::newRow("space swallowed") << none << QStringList{u"1"_s, u"space"_s, u"2"_s} << "12";
    QTest::newRow("minus swallowed") << none << QStringList{u"1"_s, u"minus"_s, u"2"_s} << "12";
    QTest::newRow("Backspace swallowed")
        << none << QStringList{u"1"_s, u"2"_s, u"BackSpace"_s} << "12";
    QTest::newRow("Enter swallowed") << none << QStringList{u"1"_s, u"Return"_s, u"2"_s} << "12";
    QTest::newRow("keypad Enter swallowed")
        << none << QStringList{u"1"_s, u"KP_Enter"_s, u"2"_s} << "12";
    QTest::newRow("Delete deletes")
        << none << QStringList{u"1"_s, u"2"_s, u"3"_s, u"Home"_s, u"Delete"_s} << "23";
    QTest::newRow("Left then digit inserts")
        << none << QStringList{u"1"_s, u"2"_s, u"Left"_s, u"5"_s} << "152";
    QTest::newRow("Home then digit inserts")
        << none << QStringList{u"1"_s, u"2"_s, u"Home"_s, u"5"_s} << "512";
    QTest::newRow("End after Home")
        << none << QStringList{u"1"_s, u"2"_s, u"Home"_s, u"End"_s, u"5"_s} << "125";
    QTest::newRow("Ctrl+A then Delete empties")
        << none << QStringList{u"1"_s, u"2"_s, u"3"_s, u"Ctrl+a"_s, u"Delete"_s} << "";
    QTest::newRow("fourth digit refused")
        << none << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s} << "123";
    QTest::newRow("cut, type, paste back")
        << none << QStringList{u"1"_s, u"2"_s, u"Ctrl+a"_s, u"Ctrl+x"_s, u"3"_s, u"Ctrl+v"_s}
        << "312";
    QTest::newRow("undo brings it back")
        << none << QStringList{u"1"_s, u"2"_s, u"Ctrl+a"_s, u"Delete"_s, u"Ctrl+z"_s} << "12";
    QTest::newRow("paste of digits") << "42" << QStringList{u"Ctrl+v"_s} << "42";
    QTest::newRow("paste of a letter refused") << "4x" << QStringList{u"Ctrl+v"_s} << "";
    QTest::newRow("paste cut to three") << "12345" << QStringList{u"Ctrl+v"_s} << "123";
}

void TestRealInput::typing()
{
    QFETCH(QString, clipboard);
    QFETCH(QStringList, keys);
    QFETCH(QString, after);

    WindowHarness h;
    auto *text2 = h.find<QLineEdit>("Text2");
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    text2->setFocus();
    QTRY_VERIFY(text2->hasFocus());
    if (!clipboard.isNull()) {
        QApplication::clipboard()->setText(clipboard);
        QTRY_COMPARE(QApplication::clipboard()->text(), clipboard);
    }

    const KeyPressCounter counter(text2);
    int presses = 0;
    for (const QString &key : keys) {
        QVERIFY2(display_->typeKey(key), qPrintable(QStringLiteral("no such key: ") + key));
        presses += key.startsWith(kControlPrefix) ? 2 : 1;
    }
    // Every key has arrived once the last one has: only then is the text final.
    QTRY_COMPARE(counter.presses, presses);
    QCOMPARE(text2->text(), after);
}

void TestRealInput::labelClicks_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("option");
    // Each from the start-up selection (Comm Port 1, 8 Bit Card) to another option of its group,
    // and back.
    QTest::newRow("Comm Port 2") << QByteArray("Label2") << QByteArray("Option2");
    QTest::newRow("16 Bit Card") << QByteArray("Label15") << QByteArray("Option6");
    QTest::newRow("Int. Eprom") << QByteArray("Label17") << QByteArray("Option8");
    QTest::newRow("Comm Port 1 again") << QByteArray("Label1") << QByteArray("Option1");
    QTest::newRow("8 Bit Card again") << QByteArray("Label16") << QByteArray("Option7");
}

void TestRealInput::labelClicks()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, option);

    WindowHarness h;
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    auto *button = h.find<QRadioButton>(option.constData());
    if (button->isChecked()) {
        // Away first, with a click on the button itself, so that the label has work to do.
        auto *other = h.find<QRadioButton>(option == "Option1" ? "Option2" : "Option6");
        QVERIFY(display_->click(other->mapToGlobal(other->rect().center())));
        QTRY_VERIFY(other->isChecked());
    }
    QVERIFY(!button->isChecked());

    auto *text = h.find<QLabel>(label.constData());
    QVERIFY(display_->click(text->mapToGlobal(text->rect().center())));
    QTRY_VERIFY(button->isChecked());
}

// The window opens with the focus where the tab order starts, on the first port option: no text
// box takes the operator's keys, nor blinks its cursor in the idle window, until one is chosen.
void TestRealInput::focusAtStart()
{
    WindowHarness h;
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Option1"));

    const KeyPressCounter counter(QApplication::focusWidget());
    QVERIFY(display_->typeKey(QStringLiteral("5")));
    QTRY_COMPARE(counter.presses, 1);
    for (const QLineEdit *line : h.window.findChildren<QLineEdit *>())
        QVERIFY2(line->text().isEmpty(), qPrintable(line->objectName()));
}

void TestRealInput::enterPressesAFocusedButton_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("commands");
    const QStringList identify{QStringLiteral("V\r")};
    QTest::newRow("Enter on the identification") << QByteArray("Command1") << "Return" << identify;
    QTest::newRow("keypad Enter on the identification")
        << QByteArray("Command1") << "KP_Enter" << identify;
    QTest::newRow("Space on the identification") << QByteArray("Command1") << "space" << identify;
    QTest::newRow("Enter on the dump")
        << QByteArray("Command4") << "Return" << QStringList{QStringLiteral("-\r")};
    QTest::newRow("Enter on the read")
        << QByteArray("Command3") << "Return"
        << QStringList{QStringLiteral("x0000\r"), QStringLiteral("x0001\r"),
                       QStringLiteral("x0002\r"), QStringLiteral("x0003\r"),
                       QStringLiteral("x0004\r"), QStringLiteral("x0005\r"),
                       QStringLiteral("x0006\r"), QStringLiteral("x0007\r"),
                       QStringLiteral("x0008\r"), QStringLiteral("x0009\r")};
}

// As on the desktop the window was designed for: Enter on a button that has the focus presses
// it, as Space does, and only once.
void TestRealInput::enterPressesAFocusedButton()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, key);
    QFETCH(QStringList, commands);

    WindowHarness h;
    h.setText("Text5", QStringLiteral("0"));
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    QWidget *focused = h.find(button.constData());
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    QVERIFY2(display_->typeKey(key), qPrintable(key));
    QTRY_COMPARE(h.commands(), commands);
    QTRY_VERIFY(!h.portOpen());
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.commands(), commands);
}

void TestRealInput::menuKeysOpenTheMenu_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("first"); // the menu's first entry, where it tells the port
    const QString port1 = QStringLiteral("&Default: /dev/ttyS0");
    const QString port2 = QStringLiteral("&Default: /dev/ttyS1");
    const QString ports = PortChooser::kMenuName;
    QTest::newRow("Menu key on port 1") << QByteArray("Option1") << "Menu" << ports << port1;
    QTest::newRow("Shift+F10 on port 1") << QByteArray("Option1") << "Shift+F10" << ports << port1;
    QTest::newRow("Menu key on port 2") << QByteArray("Option2") << "Menu" << ports << port2;
    QTest::newRow("Shift+F10 on port 2") << QByteArray("Option2") << "Shift+F10" << ports << port2;
    QTest::newRow("Shift+F10 in a text box")
        << QByteArray("Text3") << "Shift+F10" << ContextMenus::kTextMenuName << QString();
    QTest::newRow("Shift+F10 on a button")
        << QByteArray("Command2") << "Shift+F10" << ContextMenus::kWindowMenuName << QString();
}

// Both keys a keyboard has for a menu open the menu of the control that has the focus, a port
// option's being its device menu; Escape closes it again.
void TestRealInput::menuKeysOpenTheMenu()
{
    QFETCH(QByteArray, control);
    QFETCH(QString, key);
    QFETCH(QString, menu);
    QFETCH(QString, first);

    WindowHarness h;
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());
    QWidget *focused = h.find(control.constData());
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    QVERIFY2(display_->typeKey(key), qPrintable(key));
    QTRY_VERIFY2(QApplication::activePopupWidget(),
                 qPrintable(key + QStringLiteral(" opened no menu")));
    auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(shown);
    QCOMPARE(shown->objectName(), menu);
    if (!first.isEmpty())
        QCOMPARE(shown->actions().first()->text(), first);
    QVERIFY(display_->typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(focused->hasFocus());
}

int main(int argc, char *argv[])
{
    // The server comes first: the application connects to it as it is made.
    VirtualDisplay display;
    QString why;
    const bool started = display.start(&why);
    if (started)
        display.useInThisProcess();
    QApplication app(argc, argv);
    TestRealInput test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realinput.moc"
