// A command of the operator's own from the "Line" window's command line, against the emulator:
// the bytes the reader gets, the rows the window shows for it, the commands it refuses, and the
// commands Up and Down bring back.

#include "linemodel.h"
#include "linerecorder.h"
#include "linewindow.h"
#include "operatortexts.h"
#include "owncommand.h"
#include "readerlink.h"
#include "windowharness.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

using namespace OperatorTexts;
using namespace std::chrono_literals;

namespace {

const QString kSim = QStringLiteral("{sim}");
const QString kIdentification = QStringLiteral("ZEM 1");
// Long enough for a command to be sent while the reader's answer to an operation is still to
// come, and short of the character time-out, so that the operation succeeds.
constexpr auto kReplyDelay = 150ms;
// How often a test looks whether the line is open, to act in the middle of an exchange.
constexpr auto kLook = 2ms;
constexpr char16_t kFirstNotAscii = 0x80;

using Row = QStringList;

struct CommandLine
{
    explicit CommandLine(WindowHarness &h) : line(h.window.showLineWindow())
    {
        command = line->findChild<QLineEdit *>(QStringLiteral("lineCommand"));
        form = line->findChild<QComboBox *>(QStringLiteral("lineCommandForm"));
        result = line->findChild<QLabel *>(QStringLiteral("lineCommandResult"));
    }
    bool found() const { return command && form && result && command->isVisible(); }

    // Types the command as the operator does and sends it with Enter; returns once it is done.
    void send(const QString &typed, const QString &inForm = QStringLiteral("Text"))
    {
        form->setCurrentIndex(form->findText(inForm));
        command->clear();
        // Key clicks type ASCII only; the rest comes as from an input method.
        bool ascii = true;
        for (const QChar character : typed)
            ascii = ascii && character.unicode() < kFirstNotAscii;
        if (ascii)
            QTest::keyClicks(command, typed);
        else
            command->insert(typed);
        QTest::keyClick(command, Qt::Key_Return);
    }

    LineWindow *line;
    QLineEdit *command = nullptr;
    QComboBox *form = nullptr;
    QLabel *result = nullptr;
};

QList<Row> tableOf(const LineModel &model, int from = 0)
{
    QList<Row> rows;
    for (int row = from; row < model.rowCount(); ++row) {
        const LineEvent *event = model.eventAt(row);
        Row cells;
        for (int column : {LineModel::Direction, LineModel::Hex, LineModel::What})
            cells << (event ? model.cellText(*event, column) : QStringLiteral("(dropped)"));
        rows << cells;
    }
    return rows;
}

// Runs the action the first time the program holds the reader's line open, while the event
// loop turns; reports whether it ran.
class WhileLineOpen
{
public:
    WhileLineOpen(WindowHarness &h, std::function<void()> action)
        : h_(h), action_(std::move(action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!h_.portOpen())
                return;
            timer_.stop();
            ran_ = true;
            action_();
        });
        timer_.start(kLook);
    }
    bool ran() const { return ran_; }

private:
    WindowHarness &h_;
    std::function<void()> action_;
    QTimer timer_;
    bool ran_ = false;
};

ReaderSim::Options reader(std::chrono::milliseconds delay = 0ms)
{
    ReaderSim::Options options;
    options.identification = kIdentification.toStdString();
    options.replyDelay = delay;
    return options;
}

} // namespace

class TestOwnCommand : public QObject
{
    Q_OBJECT

private slots:
    void sendsWhatIsTyped_data();
    void sendsWhatIsTyped();
    void refusesWhatIsNoCommand_data();
    void refusesWhatIsNoCommand();
    void portThatDoesNotOpen();
    void refusedWhileAnOperationRuns();
    void operationRefusedWhileTheCommandRuns();
    void closeWaitsForTheCommand();
    void busyWhileTheCommandRuns();
    void upAndDownRecall();
    void onlyWithTheMainWindow();
};

void TestOwnCommand::sendsWhatIsTyped_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QString>("result");

    const Row start = {u""_s, u""_s, u"command"_s};
    const Row open = {u""_s, u""_s, u"open Comm Port 1 ("_s + kSim + u")"_s};
    const Row close = {u""_s, u""_s, u"close"_s};
    const Row nothingMore = {u"<-"_s, u""_s, u"then nothing more came"_s};
    QTest::newRow("the identification, as text")
        << "Text"
        << "V"
        << "V\r" << QList<Row>{start,
                               open,
                               {u"->"_s, u"56 0D"_s, u""_s},
                               {u"<-"_s, u"5A 45 4D 20 31 0D"_s, u"CR"_s},
                               nothingMore,
                               close}
        << "Sent; its reply ended: CR";
    QTest::newRow("a read, as hex bytes") << "Hex bytes"
                                          << "78 30 30 31 32"
                                          << "x0012\r"
                                          << QList<Row>{start,
                                                        open,
                                                        {u"->"_s, u"78 30 30 31 32 0D"_s, u""_s},
                                                        {u"<-"_s, u"05 FF"_s, u"time-out"_s},
                                                        close}
                                          << "Sent; its reply ended: time-out";
    QTest::newRow("a read, as text with an escape")
        << "Text"
        << "x00\\x312"
        << "x0012\r"
        << QList<Row>{start,
                      open,
                      {u"->"_s, u"78 30 30 31 32 0D"_s, u""_s},
                      {u"<-"_s, u"05 FF"_s, u"time-out"_s},
                      close}
        << "Sent; its reply ended: time-out";
    QTest::newRow("a dump, its reply up to the limit")
        << "Text"
        << "-"
        << "-\r"
        << QList<Row>{start,
                      open,
                      {u"->"_s, u"2D 0D"_s, u""_s},
                      {u"<-"_s, QStringLiteral("FF ").repeated(256).trimmed(),
                       u"character limit"_s},
                      nothingMore,
                      close}
        << "Sent; its reply ended: character limit";
    QTest::newRow("what the reader does not know, and a shell's words are only bytes")
        << "Text"
        << "$(rm -rf ~);`x`"
        << "$(rm -rf ~);`x`\r"
        << QList<Row>{start,
                      open,
                      {u"->"_s, u"24 28 72 6D 20 2D 72 66 20 7E 29 3B 60 78 60 0D"_s, u""_s},
                      {u"<-"_s, u""_s, u"time-out"_s},
                      close}
        << "Sent; its reply ended: time-out";
}

void TestOwnCommand::sendsWhatIsTyped()
{
    QFETCH(QString, form);
    QFETCH(QString, typed);
    QFETCH(QString, received);
    QFETCH(QList<Row>, rows);
    QFETCH(QString, result);
    WindowHarness h(reader());
    CommandLine line(h);
    QVERIFY(line.found());
    line.send(typed, form);
    QCOMPARE(h.received(), received);
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(line.result->text(), result);
    // Sent, the line is empty for the next one.
    QCOMPARE(line.command->text(), QString());
    // Closed once the rest of a reply that may go on has been set aside.
    h.settle();
    QVERIFY(!h.portOpen());
    for (Row &row : rows)
        row.replaceInStrings(kSim, QString::fromStdString(h.sim.devicePath()));
    QTRY_COMPARE(line.line->model().rowCount(), int(rows.size()));
    QCOMPARE(tableOf(line.line->model()), rows);
    // The reader still answers the window's own operations as ever.
    h.click("Command1");
    QCOMPARE(h.text("Text1"), kIdentification);
}

void TestOwnCommand::refusesWhatIsNoCommand_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("why");
    QTest::newRow("nothing") << "Text"
                             << "" << OwnCommand::kEmpty;
    QTest::newRow("no hex bytes") << "Hex bytes"
                                  << "  " << OwnCommand::kEmpty;
    QTest::newRow("not hex") << "Hex bytes"
                             << "0G"
                             << "\"G\" is not a hex digit.";
    QTest::newRow("half a byte") << "Hex bytes"
                                 << "78 3"
                                 << "two digits each";
    QTest::newRow("no such escape") << "Text"
                                    << "V\\q"
                                    << "\\q is no escape";
    QTest::newRow("more than a byte") << "Text" << QStringLiteral("\u20ac") << "is not one byte";
    QTest::newRow("a byte too long")
        << "Text" << QString(OwnCommand::kMostBytes + 1, QChar(u'A')) << OwnCommand::kTooLong;
}

void TestOwnCommand::refusesWhatIsNoCommand()
{
    QFETCH(QString, form);
    QFETCH(QString, typed);
    QFETCH(QString, why);
    WindowHarness h(reader());
    CommandLine line(h);
    QVERIFY(line.found());
    line.send(typed, form);
    QVERIFY2(line.result->text().contains(why), qPrintable(line.result->text()));
    // Nothing went, nothing was opened, and the text stays to be put right.
    QCOMPARE(line.command->text(), typed);
    QCOMPARE(h.received(), QString());
    QCOMPARE(line.line->model().rowCount(), 0);
}

void TestOwnCommand::portThatDoesNotOpen()
{
    WindowHarness h(reader());
    CommandLine line(h);
    h.select("Option2");
    line.send(QStringLiteral("V"));
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QCOMPARE(line.result->text(), OwnCommand::kNotOpened);
    QCOMPARE(line.command->text(), QStringLiteral("V"));
    QCOMPARE(h.received(), QString());
    QTRY_COMPARE(line.line->model().rowCount(), 2);
    QVERIFY(line.line->model()
                .index(1, LineModel::What)
                .data()
                .toString()
                .startsWith(QStringLiteral("open Comm Port 2 (%1) failed: ")
                                .arg(WindowHarness::kMissingDevice)));
}

void TestOwnCommand::refusedWhileAnOperationRuns()
{
    WindowHarness h(reader(kReplyDelay));
    CommandLine line(h);
    const WhileLineOpen during(h, [&] { line.send(QStringLiteral("x0012")); });
    h.click("Command1");
    QVERIFY2(during.ran(), "the identification never held the line open");
    QCOMPARE(line.result->text(), OwnCommand::kBusy);
    QCOMPARE(line.command->text(), QStringLiteral("x0012"));
    // The identification alone went, and got its answer.
    QCOMPARE(h.received(), QStringLiteral("V\r"));
    QCOMPARE(h.text("Text1"), kIdentification);
    QCOMPARE(h.catcher.texts(), QStringList());
    // Once it is over, the same command goes.
    QTest::keyClick(line.command, Qt::Key_Return);
    QCOMPARE(h.received(), QStringLiteral("V\rx0012\r"));
}

void TestOwnCommand::operationRefusedWhileTheCommandRuns()
{
    WindowHarness h(reader(kReplyDelay));
    CommandLine line(h);
    const WhileLineOpen during(h, [&] { h.click("Command1"); });
    line.send(QStringLiteral("x0012"));
    QVERIFY2(during.ran(), "the command never held the line open");
    QCOMPARE(h.received(), QStringLiteral("x0012\r"));
    QCOMPARE(h.text("Text1"), QString());
    QCOMPARE(line.result->text(), QStringLiteral("Sent; its reply ended: time-out"));
    QCOMPARE(line.line->model().index(0, LineModel::What).data().toString(),
             OwnCommand::kTraceName);
}

void TestOwnCommand::closeWaitsForTheCommand()
{
    WindowHarness h(reader(kReplyDelay));
    CommandLine line(h);
    const WhileLineOpen during(h, [&] { h.window.close(); });
    line.send(QStringLiteral("V"));
    QVERIFY(during.ran());
    QCOMPARE(h.received(), QStringLiteral("V\r"));
    // The wait was stopped, the port closed, then the window.
    QVERIFY(!h.portOpen());
    QTRY_VERIFY(!h.window.isVisible());
    QCOMPARE(h.catcher.texts(), QStringList());
}

void TestOwnCommand::busyWhileTheCommandRuns()
{
    // As an operation of the window: both windows show that the line is busy while the command
    // talks to the reader (not while the rest of its reply is set aside after it), and then not.
    WindowHarness h(reader(kReplyDelay));
    CommandLine line(h);
    QList<Qt::CursorShape> seen;
    QTimer looking;
    connect(&looking, &QTimer::timeout, &looking, [&] {
        if (h.portOpen() && !h.window.lineIsSettling())
            seen << h.window.cursor().shape() << line.line->cursor().shape();
    });
    looking.start(kLook);
    line.send(QStringLiteral("V"));
    looking.stop();
    QVERIFY2(!seen.isEmpty(), "the command never held the line open");
    QVERIFY(std::all_of(seen.begin(), seen.end(),
                        [](Qt::CursorShape shape) { return shape == Qt::BusyCursor; }));
    QCOMPARE(h.window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(line.line->cursor().shape(), Qt::ArrowCursor);
}

void TestOwnCommand::upAndDownRecall()
{
    WindowHarness h(reader());
    CommandLine line(h);
    line.send(QStringLiteral("V"));
    line.send(QStringLiteral("78 30 30 31 32"), QStringLiteral("Hex bytes"));
    // The same command twice in a row is kept once.
    line.send(QStringLiteral("78 30 30 31 32"), QStringLiteral("Hex bytes"));
    line.send(QStringLiteral("\\q"));
    QCOMPARE(h.received(), QStringLiteral("V\rx0012\rx0012\r"));
    // A command half typed is kept while Up and Down go through the others.
    line.form->setCurrentIndex(line.form->findText(QStringLiteral("Text")));
    line.command->clear();
    QTest::keyClicks(line.command, QStringLiteral("x00"));
    const auto shown = [&] {
        return line.command->text() + QChar(u'|') + line.form->currentText();
    };
    QTest::keyClick(line.command, Qt::Key_Up);
    QCOMPARE(shown(), QStringLiteral("78 30 30 31 32|Hex bytes"));
    QTest::keyClick(line.command, Qt::Key_Up);
    QCOMPARE(shown(), QStringLiteral("V|Text"));
    // The oldest is as far as Up goes.
    QTest::keyClick(line.command, Qt::Key_Up);
    QCOMPARE(shown(), QStringLiteral("V|Text"));
    QTest::keyClick(line.command, Qt::Key_Down);
    QCOMPARE(shown(), QStringLiteral("78 30 30 31 32|Hex bytes"));
    QTest::keyClick(line.command, Qt::Key_Down);
    QCOMPARE(shown(), QStringLiteral("x00|Text"));
    QTest::keyClick(line.command, Qt::Key_Down);
    QCOMPARE(shown(), QStringLiteral("x00|Text"));
    // A recalled command goes as it was sent.
    QTest::keyClick(line.command, Qt::Key_Up);
    QTest::keyClick(line.command, Qt::Key_Return);
    QCOMPARE(h.received(), QStringLiteral("V\rx0012\rx0012\rx0012\r"));
}

void TestOwnCommand::onlyWithTheMainWindow()
{
    // A line window of its own has no port to send on: no command line.
    LineRecorder recorder;
    const ReaderLink link;
    LineWindow window(recorder, link);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *command = window.findChild<QLineEdit *>(QStringLiteral("lineCommand"));
    QVERIFY(command);
    QVERIFY(!command->isVisible());
}

QTEST_MAIN(TestOwnCommand)
#include "tst_owncommand.moc"
