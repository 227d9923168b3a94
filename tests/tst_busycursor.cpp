// The main window shows that it is busy while an operation runs, through the real window against
// a slow reader: a busy cursor from the click on, over the window and its buttons, until the
// operation has ended whichever way it ends.

#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"

#include <QCursor>
#include <QTest>
#include <QTimer>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

// Each answer of the reader comes this late: well within the character time-out, and long
// enough for the window to be looked at while it waits.
constexpr milliseconds kReplyDelay(100);
// How often the window is looked at while an operation runs.
constexpr milliseconds kLookEvery(10);

ReaderSim::Options slowReader()
{
    ReaderSim::Options options;
    options.replyDelay = kReplyDelay;
    return options;
}

// The cursor the operator sees over the widget: its own, or the one it takes from its parents.
Qt::CursorShape shapeOver(const QWidget &widget)
{
    return widget.cursor().shape();
}

// How the window looked while the operation ran: the cursor over the window and over the
// buttons, each time it was looked at.
struct Looks
{
    QList<Qt::CursorShape> window;
    QList<Qt::CursorShape> buttons;
};

void look(const WindowHarness &h, Looks &looks)
{
    looks.window << shapeOver(h.window);
    for (const char *button : {"Command1", "Command2", "Command3", "Command4"})
        looks.buttons << shapeOver(*h.find(button));
}

bool allBusy(const QList<Qt::CursorShape> &shapes)
{
    return !shapes.isEmpty() &&
           std::all_of(shapes.begin(), shapes.end(),
                       [](Qt::CursorShape shape) { return shape == Qt::BusyCursor; });
}

QString describe(const QList<Qt::CursorShape> &shapes)
{
    QStringList names;
    for (const Qt::CursorShape shape : shapes)
        names << QString::number(shape);
    return QStringLiteral("[%1]").arg(names.join(QLatin1Char(' ')));
}

// Back to the window's own cursor: the arrow, over it and its buttons.
void verifyIdle(const WindowHarness &h)
{
    QCOMPARE(shapeOver(h.window), Qt::ArrowCursor);
    for (const char *button : {"Command1", "Command2", "Command3", "Command4"})
        QCOMPARE(shapeOver(*h.find(button)), Qt::ArrowCursor);
}

} // namespace

class TestBusyCursor : public QObject
{
    Q_OBJECT

private slots:
    void whileRunning_data();
    void whileRunning();
    void ignoredClickKeepsItBusy();
};

void TestBusyCursor::whileRunning_data()
{
    QTest::addColumn<QString>("button");
    // Comm Port 2 is a device that does not exist.
    QTest::addColumn<QString>("port");
    // The reader's answer to every command, or none for the reader's own (slow) answers.
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");

    QTest::newRow("identification") << "Command1"
                                    << "Option1" << false << QString();
    QTest::newRow("write") << "Command2"
                           << "Option1" << false << QString();
    QTest::newRow("read") << "Command3"
                          << "Option1" << false << QString();
    QTest::newRow("dump") << "Command4"
                          << "Option1" << false << QString();
    QTest::newRow("identification, no answer") << "Command1"
                                               << "Option1" << true << kReaderError;
    QTest::newRow("read, no answer") << "Command3"
                                     << "Option1" << true << kCardErrorTimeout;
    QTest::newRow("dump, port cannot be opened") << "Command4"
                                                 << "Option2" << false << kUnableToOpen;
}

void TestBusyCursor::whileRunning()
{
    QFETCH(QString, button);
    QFETCH(QString, port);
    QFETCH(bool, silent);
    QFETCH(QString, message);

    WindowHarness h(slowReader());
    h.select(port.toLatin1().constData());
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("AB"));
    h.setText("Text5", QStringLiteral("12"));
    if (silent)
        h.sim.setResponder(always(SimReply::silence()));
    verifyIdle(h);

    // Looked at while the port is open for the operation, that is while it talks to the reader
    // (not while the rest of a reply is set aside after it, when clicks are taken), and when its
    // message comes up.
    Looks looks;
    QTimer looking;
    looking.setInterval(kLookEvery);
    connect(&looking, &QTimer::timeout, &looking, [&h, &looks] {
        if (h.portOpen() && !h.window.lineIsSettling())
            look(h, looks);
    });
    Looks atMessage;
    h.catcher.setOnShown([&h, &atMessage] { look(h, atMessage); });
    looking.start();
    h.click(button.toLatin1().constData());
    looking.stop();

    // Where the reader answers, a loaded machine may still make it late: what counts here is the
    // cursor, whichever way the operation ended.
    if (!message.isEmpty())
        QCOMPARE(h.catcher.texts(), QStringList{message});
    if (port == QLatin1String("Option1")) {
        QVERIFY2(allBusy(looks.window), qPrintable(describe(looks.window)));
        QVERIFY2(allBusy(looks.buttons), qPrintable(describe(looks.buttons)));
    }
    if (!message.isEmpty()) {
        // The message is part of the operation: the window is still busy behind it.
        QVERIFY2(allBusy(atMessage.window), qPrintable(describe(atMessage.window)));
        QVERIFY2(allBusy(atMessage.buttons), qPrintable(describe(atMessage.buttons)));
    }
    verifyIdle(h);
}

void TestBusyCursor::ignoredClickKeepsItBusy()
{
    // A Read clicked while the dump waits for its answer is ignored; its click must not take the
    // busy cursor away from the dump that still waits. The reader never answers, so the click
    // comes in the dump's own wait, whenever the window is looked at.
    WindowHarness h;
    h.sim.setResponder(always(SimReply::silence()));
    h.setText("Text5", QStringLiteral("12"));
    Looks afterIgnored;
    bool clicked = false;
    QTimer looking;
    looking.setInterval(kLookEvery);
    connect(&looking, &QTimer::timeout, &looking, [&] {
        if (!h.portOpen())
            return;
        if (!clicked) {
            clicked = true;
            h.click("Command3");
        }
        look(h, afterIgnored);
    });
    looking.start();
    h.click("Command4");
    looking.stop();

    QVERIFY2(clicked, "the dump ended before the window was looked at");
    QCOMPARE(h.catcher.texts(), QStringList{kReaderError});
    // Only the dump went to the reader.
    QCOMPARE(h.commands().size(), 1);
    QVERIFY2(allBusy(afterIgnored.window), qPrintable(describe(afterIgnored.window)));
    QVERIFY2(allBusy(afterIgnored.buttons), qPrintable(describe(afterIgnored.buttons)));
    verifyIdle(h);
}

QTEST_MAIN(TestBusyCursor)
#include "tst_busycursor.moc"
