// The main window as the operator finds it: layout, fonts, start-up values, focus order and the
// write address filter.

#include "serialcontrol.h"
#include "windowharness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Positions and sizes in this test are written in twips and compared in pixels, 15 twips to the
// pixel: the window's 7230 by 7155 twips are 482 by 477 pixels.
constexpr int kTwipsPerPixel = 15;

// Divides each value as an integer, so a value that is no multiple of 15 would silently lose its
// fraction. The ones in the geometry table all divide evenly: left 360, top 1200 and a side of 255
// give 24, 80 and 17.
QRect fromTwips(int left, int top, int width, int height)
{
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// a table, and the slot of the same name without the ending runs once for each row. init() and
// cleanup() surround every such run, so each row gets a window nobody has touched, and no test may
// count on what an earlier one typed or selected.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void caption();
    void startUp();
    void geometry_data();
    void geometry();
    void everyControlInsideItsFrame();
    void labelsFit();
    void fontsAsDesigned();
    void optionGroups();
    void labelSelectsItsOption_data();
    void labelSelectsItsOption();
    void tabOrder();
    void opensWithTheFocusOnTheFirstPortOption();
    void accessibleNames_data();
    void accessibleNames();
    void writeAddressFilter_data();
    void writeAddressFilter();
    void writeAddressPaste_data();
    void writeAddressPaste();
    void readAddressTakesAnything();
    void fieldsSetByAnOperationShowTheirStart_data();
    void fieldsSetByAnOperationShowTheirStart();

private:
    // The window under test with its simulated reader and the catcher of texts, built by init()
    // and destroyed by cleanup(). Every test reaches the controls through it by object name.
    std::unique_ptr<WindowHarness> h_;
};

// A new harness for every row, not just for every test: startUp() and the option tables depend on
// the start-up selection being in place.
void TestMainWindow::init()
{
    h_ = std::make_unique<WindowHarness>();
}

void TestMainWindow::cleanup()
{
    // A text the catcher still holds fails the run even if the test's own checks passed. It is
    // looked at before the reset because the catcher belongs to the harness.
    QVERIFY(h_->catcher.texts().isEmpty());
    h_.reset();
}

void TestMainWindow::caption()
{
    // The leading blank and the wide gap after the first word are part of the caption; the
    // comparison is exact.
    QCOMPARE(h_->window.windowTitle(),
             QStringLiteral(" ZEM          SMARTCARD READER/WRITER TEST PROGRAM"));
    QCOMPARE(h_->window.objectName(), QStringLiteral("TOVEK1"));
    QCOMPARE(h_->window.size(), QSize(7230 / kTwipsPerPixel, 7155 / kTwipsPerPixel));
    // Qt may add the application's display name to a window's title, so the name must be empty or
    // absent from the title. The empty case is tested first because contains() is true for an
    // empty string.
    QVERIFY(QApplication::applicationDisplayName().isEmpty() ||
            !h_->window.windowTitle().contains(QApplication::applicationDisplayName()));
}

// The state before any click: one option selected in each group, empty fields, a closed port and
// an idle timer. labelSelectsItsOption_data() builds on Option1 and Option7 being the ones
// selected.
void TestMainWindow::startUp()
{
    QVERIFY(h_->find<QRadioButton>("Option1")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option2")->isChecked());
    QVERIFY(h_->find<QRadioButton>("Option7")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option6")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option8")->isChecked());
    for (int i = 1; i <= 13; ++i) {
        // Builds Text1 to Text13. The name is kept in a variable so that its characters can serve
        // both the lookup and the failure message.
        const QByteArray name = "Text" + QByteArray::number(i);
        QVERIFY2(h_->text(name.constData()).isEmpty(), name.constData());
    }
    QVERIFY(!h_->portOpen());
    QVERIFY(!h_->waitBox());
    // Looked up by type and name together, so an object of that name but another type gives null;
    // hence the check before it is used.
    auto *timer = h_->window.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    auto *comm1 = h_->window.findChild<SerialControl *>(QStringLiteral("comm1"));
    QVERIFY(comm1);
    QVERIFY(!comm1->isOpen());
    // Opening the window alone must not send the reader a single byte.
    QVERIFY(h_->sim.received().empty());
}

// One row per control: its name, its parent's name and its rectangle within that parent. Option2
// is expected at pixel (24, 80) of Frame1, not of the window.
void TestMainWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");

    const QString window = QStringLiteral("TOVEK1");
    QTest::newRow("Frame1") << "Frame1" << window << fromTwips(120, 120, 2295, 1695);
    QTest::newRow("Frame6") << "Frame6" << window << fromTwips(2520, 120, 2295, 1695);
    QTest::newRow("Frame2") << "Frame2" << window << fromTwips(4920, 120, 2175, 1695);
    QTest::newRow("Frame3") << "Frame3" << window << fromTwips(120, 1920, 3375, 2535);
    QTest::newRow("Frame4") << "Frame4" << window << fromTwips(3720, 1920, 3375, 2535);
    QTest::newRow("Frame5") << "Frame5" << window << fromTwips(120, 4560, 6975, 2535);
    QTest::newRow("Option2") << "Option2"
                             << "Frame1" << fromTwips(360, 1200, 255, 255);
    QTest::newRow("Label1") << "Label1"
                            << "Frame1" << fromTwips(720, 840, 1095, 255);
    QTest::newRow("Option8") << "Option8"
                             << "Frame6" << fromTwips(360, 1080, 255, 255);
    QTest::newRow("Label4") << "Label4"
                            << "Frame2" << fromTwips(360, 240, 1455, 375);
    QTest::newRow("Command1") << "Command1"
                              << "Frame2" << fromTwips(360, 720, 1335, 255);
    QTest::newRow("Text1") << "Text1"
                           << "Frame2" << fromTwips(360, 1080, 1335, 285);
    QTest::newRow("Text2") << "Text2"
                           << "Frame3" << fromTwips(1200, 720, 495, 285);
    QTest::newRow("Command2") << "Command2"
                              << "Frame3" << fromTwips(960, 1680, 1335, 495);
    QTest::newRow("Label10") << "Label10"
                             << "Frame4" << fromTwips(480, 240, 2535, 255);
    QTest::newRow("Text4") << "Text4"
                           << "Frame4" << fromTwips(1200, 1080, 1815, 285);
    QTest::newRow("Text13") << "Text13"
                            << "Frame5" << fromTwips(3840, 1320, 2895, 285);
    QTest::newRow("Label20") << "Label20"
                             << "Frame5" << fromTwips(3420, 960, 375, 255);
    QTest::newRow("Command4") << "Command4"
                              << "Frame5" << fromTwips(2880, 2040, 1335, 375);
}

// A widget's geometry() is relative to its parent, so the parent is compared first; the right
// numbers in the wrong frame would put the control elsewhere on the screen.
void TestMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    // The temporary byte array lives until the end of this statement, long enough for the lookup.
    auto *widget = h_->find(name.toLatin1().constData());
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), rect);
}

void TestMainWindow::everyControlInsideItsFrame()
{
    const auto frames = h_->window.findChildren<QGroupBox *>();
    // Without the count, a search that found no frames would skip the loop and pass.
    QCOMPARE(frames.size(), 6);
    for (QGroupBox *frame : frames) {
        QVERIFY(h_->window.rect().contains(frame->geometry()));
        // Only direct children, because a child's geometry is measured from its own parent. A
        // widget nested deeper would be compared with the wrong rectangle.
        for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(frame->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
    }
}

// Measures each label's text in the label's own font, so text cut off by a different or larger
// font on this machine shows up as a failure that names the label.
void TestMainWindow::labelsFit()
{
    const auto labels = h_->window.findChildren<QLabel *>();
    // The exact count keeps a label from dropping out of the check unnoticed.
    QCOMPARE(labels.size(), 23);
    for (QLabel *label : labels) {
        const QFontMetrics metrics(label->font());
        const QString name = label->objectName();
        if (label->wordWrap()) {
            // Room for more than one line: wrapped, but every line shown whole.
            const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                      Qt::TextWordWrap, label->text());
            QVERIFY2(needed.height() <= label->height(), qPrintable(name));
            // Wrapping breaks lines between words only, so a single word wider than the label
            // still sticks out; the height check alone would miss it.
            QVERIFY2(needed.width() <= label->width(), qPrintable(name));
        } else {
            // An unwrapped label has one line, so the full text must fit the width. The message
            // adds the text to the name to show what was too long.
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(name + u": "_s + label->text()));
            QVERIFY2(metrics.height() <= label->height(), qPrintable(name));
        }
    }
}

void TestMainWindow::fontsAsDesigned()
{
    // QFontInfo describes the font the system really chose, while the widget's font() only repeats
    // what was asked for. A bold or fixed-pitch request that was not met is seen only this way.
    const QFontInfo sans(h_->find("Label3")->font());
    QVERIFY(sans.bold());
    // Close to the designed 8.25 point: a stand-in font may be stepped down a little to fit.
    for (QLabel *label : h_->window.findChildren<QLabel *>())
        QVERIFY2(label->font().pointSizeF() >= 7.5, qPrintable(label->objectName()));
    // The labels must not end up in a fixed-pitch font, while the dump rows below must, or their
    // columns would not line up.
    QVERIFY2(!sans.fixedPitch(), qPrintable(sans.family()));
    const QFontInfo mono(h_->find("Text7")->font());
    QVERIFY(mono.bold());
    QVERIFY2(mono.fixedPitch(), qPrintable(mono.family()));
    QVERIFY(QFontInfo(h_->find("Command2")->font()).bold());
    QVERIFY(QFontInfo(h_->find("Text4")->font()).bold());
    QVERIFY(!QFontInfo(h_->find("Text2")->font()).bold());
    // Twenty characters fit a dump row.
    const QFontMetrics rowMetrics(h_->find("Text7")->font());
    // W is among the widest letters, so twenty of them are a demanding case even if the pitch were
    // not fixed.
    QVERIFY(rowMetrics.horizontalAdvance(QString(20, QChar(u'W'))) <= h_->find("Text7")->width());
}

// Option1 and Option2 form one group, Option6 to Option8 another. Each selection must clear the
// others of its own group and leave the other group alone, which is why both groups are checked
// after each step.
void TestMainWindow::optionGroups()
{
    h_->select("Option2");
    QVERIFY(h_->find<QRadioButton>("Option2")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option1")->isChecked());
    QVERIFY(h_->find<QRadioButton>("Option7")->isChecked());

    h_->select("Option8");
    QVERIFY(h_->find<QRadioButton>("Option8")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option7")->isChecked());
    QVERIFY(!h_->find<QRadioButton>("Option6")->isChecked());
    QVERIFY(h_->find<QRadioButton>("Option2")->isChecked());
}

// Each row gives the whole selection expected after the click, one option from each group, so a
// click that also disturbs the other group fails.
void TestMainWindow::labelSelectsItsOption_data()
{
    QTest::addColumn<QString>("before"); // an option selected first, or none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("selected"); // every option selected afterwards

    QTest::newRow("Comm Port 2") << ""
                                 << "Label2"
                                 << "Comm Port 2" << QStringList{u"Option2"_s, u"Option7"_s};
    // Option1 is selected at start-up, so another option is selected first; otherwise a label that
    // did nothing would pass. The row for the 8-bit card starts from Option8 for the same reason.
    QTest::newRow("Comm Port 1") << "Option2"
                                 << "Label1"
                                 << "Comm Port 1" << QStringList{u"Option1"_s, u"Option7"_s};
    QTest::newRow("16 Bit Card") << ""
                                 << "Label15"
                                 << "16 Bit Card" << QStringList{u"Option1"_s, u"Option6"_s};
    QTest::newRow("Int. Eprom") << ""
                                << "Label17"
                                << "Int. Eprom" << QStringList{u"Option1"_s, u"Option8"_s};
    QTest::newRow("8 Bit Card") << "Option8"
                                << "Label16"
                                << "8 Bit Card" << QStringList{u"Option1"_s, u"Option7"_s};
    // Starts from Option6 rather than the start-up choice, so a heading that put the default back
    // would be noticed too.
    QTest::newRow("a heading selects nothing")
        << "Option6"
        << "Label14"
        << "Select Device" << QStringList{u"Option1"_s, u"Option6"_s};
}

void TestMainWindow::labelSelectsItsOption()
{
    QFETCH(QString, before);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QStringList, selected);
    if (!before.isEmpty())
        h_->select(before.toLatin1().constData());
    auto *clicked = h_->find<QLabel>(label.toLatin1().constData());
    // Confirms that the label carries the wording the operator reads before it is clicked.
    QCOMPARE(clicked->text(), text);
    QTest::mouseClick(clicked, Qt::LeftButton);
    QStringList nowSelected;
    // Collects the selected options in this fixed order, and the lists in the table must follow
    // it, since the comparison minds the order.
    for (const char *option : {"Option1", "Option2", "Option6", "Option7", "Option8"}) {
        if (h_->find<QRadioButton>(option)->isChecked())
            nowSelected << QString::fromLatin1(option);
    }
    QCOMPARE(nowSelected, selected);
}

// Walks Qt's focus chain from Option1 and notes the listed controls as they come. The chain also
// holds widgets such as labels and frames, which are stepped over; an unlisted control is
// therefore skipped, not reported.
void TestMainWindow::tabOrder()
{
    const QStringList expected = {
        u"Option1"_s,  u"Option2"_s, u"Command1"_s, u"Text1"_s,   u"Text2"_s,    u"Text3"_s,
        u"Command2"_s, u"Option6"_s, u"Option7"_s,  u"Option8"_s, u"Command3"_s, u"Text4"_s,
        u"Text5"_s,    u"Text7"_s,   u"Command4"_s, u"Text6"_s,   u"Text8"_s,    u"Text9"_s,
        u"Text10"_s,   u"Text11"_s,  u"Text12"_s,   u"Text13"_s,
    };
    QStringList chain;
    QWidget *widget = h_->find("Option1");
    // The chain is a ring, so the walk is limited to the number of expected names. If one were
    // missing, the walk would come round to Option1 again and the comparison would fail.
    for (int i = 0; i < expected.size(); ++i) {
        chain << widget->objectName();
        widget = widget->nextInFocusChain();
        while (!expected.contains(widget->objectName()) && widget != h_->find("Option1"))
            widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

// A text box with the focus blinks its cursor, which wakes the idle program twice a second.
void TestMainWindow::opensWithTheFocusOnTheFirstPortOption()
{
    // Qt reports a focus widget only while one of the program's windows is active, so the window
    // is activated and waited for before the question is asked.
    h_->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h_->window));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Option1"));
}

// The names that assistive tools read out. Those of the options match the texts of the labels
// beside them, as listed in labelSelectsItsOption_data().
void TestMainWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessible");
    QTest::newRow("Option1") << "Option1"
                             << "Comm Port 1";
    QTest::newRow("Option2") << "Option2"
                             << "Comm Port 2";
    QTest::newRow("Option7") << "Option7"
                             << "8 Bit Card";
    QTest::newRow("Option6") << "Option6"
                             << "16 Bit Card";
    QTest::newRow("Option8") << "Option8"
                             << "Int. Eprom";
    QTest::newRow("Command1") << "Command1"
                              << "Reader identification";
    QTest::newRow("Text2") << "Text2"
                           << "Write address";
    QTest::newRow("Text3") << "Text3"
                           << "Write data";
    QTest::newRow("Text5") << "Text5"
                           << "Read address";
    QTest::newRow("Text4") << "Text4"
                           << "Read data";
    QTest::newRow("Text12") << "Text12"
                            << "Dump from offset 140";
}

void TestMainWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessible);
    QCOMPARE(h_->find(name.toLatin1().constData())->accessibleName(), accessible);
}

// Typing is filtered key by key: a refused character is dropped and the rest stay, so "+1.5"
// leaves "15". The field takes three digits at most, so the 4 of "1234" is lost.
void TestMainWindow::writeAddressFilter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("digits") << ""
                            << "042"
                            << "042";
    QTest::newRow("letter") << ""
                            << "1a2"
                            << "12";
    QTest::newRow("space") << ""
                           << " 7"
                           << "7";
    QTest::newRow("minus sign") << ""
                                << "-5"
                                << "5";
    QTest::newRow("plus and point") << ""
                                    << "+1.5"
                                    << "15";
    QTest::newRow("fourth digit refused") << ""
                                          << "1234"
                                          << "123";
    // The two bytes are the UTF-8 form of one accented letter, U+00E9, which lies outside ASCII
    // and must be refused like any other letter.
    QTest::newRow("latin-1 letter") << "" << QString::fromUtf8("9\xc3\xa9") << "9";
}

// Sends real key events, since setText() would bypass the key handling this test is about.
void TestMainWindow::writeAddressFilter()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    auto *text2 = h_->find<QLineEdit>("Text2");
    text2->setText(before);
    text2->setFocus();
    for (const QChar character : typed) {
        // keyClicks takes ASCII only; a key that types another character comes as text.
        const auto key =
            character.unicode() < 0x80 ? Qt::Key(character.toUpper().unicode()) : Qt::Key_unknown;
        // The key code and the text travel separately. Qt's codes for letters are those of the
        // capitals, so 'a' goes as Key_A with the text "a"; for a character beyond ASCII only the
        // text tells what was typed.
        QTest::sendKeyEvent(QTest::Press, text2, key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, text2, key, QString(character), Qt::NoModifier);
    }
    QCOMPARE(text2->text(), after);
}

// A paste is judged as a whole, unlike typing: "1x2" leaves nothing, where typing "1a2" leaves
// "12". Digits alone are accepted but cut to three, so "12345" becomes "123".
void TestMainWindow::writeAddressPaste_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("digits") << "12"
                            << "12";
    QTest::newRow("digits and letters") << "1x2"
                                        << "";
    QTest::newRow("signed") << "-3"
                            << "";
    QTest::newRow("too long") << "12345"
                              << "123";
}

void TestMainWindow::writeAddressPaste()
{
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    auto *text2 = h_->find<QLineEdit>("Text2");
    // The clipboard outlives the window and is shared by all rows, so each row puts its own text
    // there first.
    QApplication::clipboard()->setText(pasted);
    text2->setFocus();
    text2->paste();
    QCOMPARE(text2->text(), after);
}

// Shows that the write address's rules are its own: the read address keeps blanks, signs, points
// and letters exactly as typed.
void TestMainWindow::readAddressTakesAnything()
{
    auto *text5 = h_->find<QLineEdit>("Text5");
    QTest::keyClicks(text5, QStringLiteral(" -12.5 abc "));
    QCOMPARE(text5->text(), QStringLiteral(" -12.5 abc "));

    // Backspace and Enter are swallowed in the write address, not here.
    auto *text2 = h_->find<QLineEdit>("Text2");
    QTest::keyClicks(text2, QStringLiteral("12"));
    QTest::keyClick(text2, Qt::Key_Backspace);
    QTest::keyClick(text2, Qt::Key_Return);
    // Still both digits: Backspace removed nothing and Return added nothing.
    QCOMPARE(text2->text(), QStringLiteral("12"));
    QTest::keyClick(text5, Qt::Key_Backspace);
    // Here Backspace works as usual and takes the last character, the trailing blank.
    QCOMPARE(text5->text(), QStringLiteral(" -12.5 abc"));
}

// Each row fills a field if one is named, clicks a button and names the field to look at. The last
// column says whether the text is wider than its box, the case in which the box could be scrolled
// away from its start.
void TestMainWindow::fieldsSetByAnOperationShowTheirStart_data()
{
    QTest::addColumn<QString>("typedInto"); // a field typed into before the click, or none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("longerThanTheBox");

    QTest::newRow("identification in Text1") << ""
                                             << ""
                                             << "Command1"
                                             << "Text1"
                                             << "ZEM SIM READER 1.0" << true;
    // The surrounding blanks are gone after the click but the leading zeros remain, so the text
    // put back is still too wide for the box.
    QTest::newRow("read address put back in Text5") << "Text5"
                                                    << "  0000000000000012 "
                                                    << "Command3"
                                                    << "Text5"
                                                    << "0000000000000012" << true;
    // The result expected from address 0 is ten characters of value 0xFF, which fit the box.
    QTest::newRow("read data in Text4") << "Text5"
                                        << "0"
                                        << "Command3"
                                        << "Text4" << QString(10, QChar(0xFF)) << false;
    QTest::newRow("write address put back in Text2") << "Text2"
                                                     << " 12"
                                                     << "Command2"
                                                     << "Text2"
                                                     << "12" << false;
}

// Checks the text first, then the cursor, then, for a text too long for its box, the picture on
// the screen.
void TestMainWindow::fieldsSetByAnOperationShowTheirStart()
{
    QFETCH(QString, typedInto);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, longerThanTheBox);

    if (!typedInto.isEmpty())
        h_->setText(typedInto.toLatin1().constData(), typed);
    h_->click(button.toLatin1().constData());
    QCOMPARE(h_->text(field.toLatin1().constData()), text);
    auto *line = h_->find<QLineEdit>(field.toLatin1().constData());
    // A line edit scrolls to keep its cursor in view, and setText() leaves the cursor at the end.
    // Position 0 is what brings the first characters into sight.
    QCOMPARE(line->cursorPosition(), 0);

    const QFontMetrics metrics(line->font());
    // Checks the table's own claim. If the font here made a long text fit, the picture comparison
    // below would prove nothing, since a text that fits is never scrolled.
    QCOMPARE(metrics.horizontalAdvance(line->text()) > line->width(), longerThanTheBox);
    if (!longerThanTheBox)
        return;
    // The box draws its first characters where the same box holding only them draws them.
    const QImage drawn = line->grab().toImage();
    // Two characters are kept though only the first is compared, so that what stands to the right
    // of the first is the same in both pictures.
    const QString start = line->text().left(2);
    // Overwrites the field, so the picture of the full text has to be taken before this.
    line->setText(start);
    const QImage startOnly = line->grab().toImage();
    // The compared strip is as wide as the first character and runs from the box's left edge over
    // its full height. Had the text been scrolled, other strokes would appear in it.
    const int columns = metrics.horizontalAdvance(start.left(1));
    QCOMPARE(drawn.copy(0, 0, columns, drawn.height()),
             startOnly.copy(0, 0, columns, startOnly.height()));
}

// Creates the QApplication that widgets, fonts and the clipboard need, then runs the tests. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
