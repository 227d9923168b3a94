// Clicks that come while the reader is still sending the rest of a reply, on a real X server: the
// pointer's presses come from the server (XTEST) through Qt's xcb platform, at the moments a
// person would click, with and without a window manager (openbox when ZEM_WINDOW_MANAGER says
// so). Each click starts its operation; the card's bytes never mix with the rest of the reply.

#include "imagebytes.h"
#include "virtualdisplay.h"
#include "windowharness.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>

using std::chrono::milliseconds;

namespace {

constexpr int kBaud = 9600;
// For the operations and the rest of their replies, on a loaded machine.
constexpr int kLongestWait = 30000;
// The 8-bit card: 0x41, then a carriage return that ends the dump, so that the other 254 bytes
// of the memory follow it for a quarter of a second at 9600 baud; letters further on.
constexpr int kCarriageReturnAt = 1;
constexpr int kLettersAt = 100;
constexpr int kReadCount = 10;
const QByteArray kLetters = QByteArrayLiteral("ABCDEFGHIJKLMNOP");
// An identification whose rest takes a second at the slow line's speed: the Dump click comes
// well within it, however busy the machine.
const QString kLongIdentification = QStringLiteral("ZEM SIM READER 1.0 ").repeated(6);
constexpr int kIdentificationShown = 20;
constexpr int kSlowBaud = 1200;

QByteArray card()
{
    QByteArray bytes(static_cast<int>(ReaderSim::kCard8Size), static_cast<char>(ReaderSim::kBlank));
    bytes[0] = 'A';
    bytes[kCarriageReturnAt] = '\r';
    bytes.replace(kLettersAt, kLetters.size(), kLetters);
    return bytes;
}

// Runs a function once, when the window of this name is first hidden.
class WhenHidden : public QObject
{
public:
    WhenHidden(QString name, std::function<void()> then)
        : name_(std::move(name)), then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    ~WhenHidden() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->objectName() == name_ && then_)
            std::exchange(then_, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    QString name_;
    std::function<void()> then_;
};

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

class TestRealClicks : public QObject
{
    Q_OBJECT

public:
    TestRealClicks(VirtualDisplay *display, QString why) : display_(display), why_(std::move(why))
    {}

private slots:
    void initTestCase();
    void readWhileADumpsRestComes_data();
    void readWhileADumpsRestComes();
    void dumpWhileAnIdentificationsRestComes();

private:
    VirtualDisplay *display_;
    QString why_;
};

void TestRealClicks::initTestCase()
{
    if (!display_)
        QSKIP(qPrintable(QStringLiteral("no X server can be started here: ") + why_));
}

void TestRealClicks::readWhileADumpsRestComes_data()
{
    QTest::addColumn<int>("afterMs");
    // The dump's own reply is in within a few milliseconds; its rest comes for 265 ms more, and
    // the line is quiet 250 ms after that.
    QTest::newRow("50 ms after the Dump click") << 50;
    QTest::newRow("150 ms after the Dump click") << 150;
    QTest::newRow("400 ms after the Dump click") << 400;
}

void TestRealClicks::readWhileADumpsRestComes()
{
    QFETCH(int, afterMs);
    ReaderSim::Options paced;
    paced.baud = kBaud;
    WindowHarness h(paced);
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(card()));
    h.setText("Text5", QString::number(kLettersAt));
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());

    const QPoint read = centreOf(h.find("Command3"));
    bool readClicked = false;
    // The Read click follows the dump's result by the row's time, as a person's second click
    // would, whatever the program is doing meanwhile. Counted from the dump's wait box going,
    // a few milliseconds after the Dump click on an idle machine: a click that a busy machine
    // delivered before the dump's own reply would be one during the dump, rightly ignored.
    const WhenHidden then(QStringLiteral("msgform"), [&] {
        QTimer::singleShot(milliseconds(afterMs), [&] { readClicked = display_->click(read); });
    });
    QVERIFY(display_->click(centreOf(h.find("Command4"))));

    QTRY_VERIFY2_WITH_TIMEOUT(h.commands().size() == 1 + kReadCount,
                              qPrintable(QStringLiteral("the reader heard %1; Read clicked: %2")
                                             .arg(h.commands().join(QLatin1Char(' ')))
                                             .arg(readClicked)),
                              kLongestWait);
    QVERIFY(readClicked);
    QTRY_VERIFY_WITH_TIMEOUT(!h.portOpen(), kLongestWait);
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text7"), QStringLiteral("A"));
    QCOMPARE(h.text("Text4"), QString::fromLatin1(kLetters.left(kReadCount)));
    QCOMPARE(h.received().toLatin1(), "-\r" + ImageBytes::reads('x', kLettersAt, kReadCount));
}

void TestRealClicks::dumpWhileAnIdentificationsRestComes()
{
    ReaderSim::Options paced;
    paced.baud = kSlowBaud;
    paced.identification = kLongIdentification.toStdString();
    WindowHarness h(paced);
    h.sim.setMemory(ReaderSim::Memory::Card8, ImageBytes::toMemory(card()));
    h.window.activateWindow();
    QTRY_VERIFY(h.window.isActiveWindow());

    // The identification fills its 20 characters; the rest of the reader's text follows, and
    // the Dump is clicked as soon as the text shows.
    QVERIFY(display_->click(centreOf(h.find("Command1"))));
    QTRY_VERIFY_WITH_TIMEOUT(!h.text("Text1").isEmpty(), kLongestWait);
    QVERIFY2(h.window.lineIsSettling(), "the rest of the identification still comes");
    QVERIFY(display_->click(centreOf(h.find("Command4"))));

    QTRY_VERIFY_WITH_TIMEOUT(h.commands().size() == 2, kLongestWait);
    QTRY_VERIFY_WITH_TIMEOUT(!h.portOpen(), kLongestWait);
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text1"), kLongIdentification.left(kIdentificationShown));
    QCOMPARE(h.text("Text7"), QStringLiteral("A"));
    QCOMPARE(h.commands(), (QStringList{QStringLiteral("V\r"), QStringLiteral("-\r")}));
}

int main(int argc, char *argv[])
{
    // The server comes first: the application connects to it as it is made.
    VirtualDisplay display;
    QString why;
    bool started = display.start(&why);
    if (started && qEnvironmentVariable("ZEM_WINDOW_MANAGER") == QLatin1String("openbox"))
        started = display.startWindowManager(&why);
    if (started)
        display.useInThisProcess();
    QApplication app(argc, argv);
    TestRealClicks test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realclicks.moc"
