// Memory dump through the real window: one command, the reply in eight rows, and the status
// characters that count only when they are the whole of a reply cut off by silence.

#include "glyphcheck.h"
#include "imagebytes.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "responders.h"
#include "windowharness.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

// The silence that ends a reply, and how much earlier than that a timer may fire.
constexpr qint64 kSilenceMs = 250;
constexpr qint64 kEarlyMs = 10;
// For the line to go quiet on a loaded machine.
constexpr int kLongestWaitMs = 30000;

// The rows top to bottom, left column then right, each showing 20 characters from its offset.
const char *const kRows[] = {"Text7",  "Text6",  "Text9",  "Text8",
                             "Text11", "Text10", "Text13", "Text12"};
constexpr int kRowLength = 20;

// A run of distinct printable characters, so each row's slice is unmistakable.
std::string pattern(int length)
{
    std::string bytes;
    for (int i = 0; i < length; ++i)
        bytes += static_cast<char>('!' + i % 90);
    return bytes;
}

QString latin1(const std::uint8_t *bytes, int count)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(bytes), count);
}

// Calls back, once the event loop runs again, when a window of this name goes off screen.
class ClickWhenHidden : public QObject
{
public:
    ClickWhenHidden(QString name, std::function<void()> then)
        : name_(std::move(name)), then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    ~ClickWhenHidden() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->objectName() == name_ && then_) {
            QTimer::singleShot(0, this, then_);
            then_ = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString name_;
    std::function<void()> then_;
};

QStringList rowsOf(const std::string &reply)
{
    const QString text = QString::fromLatin1(reply.data(), static_cast<qsizetype>(reply.size()));
    QStringList rows;
    for (int row = 0; row < 8; ++row)
        rows << text.mid(row * kRowLength, kRowLength);
    return rows;
}

} // namespace

class TestDump : public QObject
{
    Q_OBJECT

private slots:
    void letters_data();
    void letters();
    void replies_data();
    void replies();
    void fullReplyEndsWithoutWaitingForSilence();
    void clickWhileTheLineGoesQuietIsTaken();
    void closeWhileTheLineGoesQuietWaitsForIt();
    void failureClosesTheWaitBoxFirst_data();
    void failureClosesTheWaitBoxFirst();

    void everyByteShowsInItsPlace_data();
    void everyByteShowsInItsPlace();
};

void TestDump::letters_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("sent");
    QTest::newRow("8-bit card") << "Option7"
                                << "-\r";
    QTest::newRow("16-bit card") << "Option6"
                                 << "=\r";
    QTest::newRow("internal memory") << "Option8"
                                     << "+\r";
}

void TestDump::letters()
{
    QFETCH(QString, device);
    QFETCH(QString, sent);
    WindowHarness h;
    h.select(device.toLatin1().constData());
    h.click("Command4");
    QCOMPARE(h.received(), sent);
    QCOMPARE(h.catcher.texts(), QStringList());
    // A blank memory: 160 characters of 0xFF shown.
    QCOMPARE(h.text("Text12"), QString(kRowLength, QChar(0xFF)));
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    QCOMPARE(h.waitBoxes.seen().first().caption, QStringLiteral("READ"));
    QCOMPARE(h.waitBoxes.seen().first().text, QStringLiteral("Reading Smart Card - Please Wait"));
    QVERIFY(!h.waitBox());
    QVERIFY(!h.portOpen());
}

void TestDump::replies_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList empty = rowsOf("");
    QTest::newRow("256 characters")
        << SimReply::bytes(pattern(256)) << rowsOf(pattern(160)) << none;
    QTest::newRow("45 characters then silence")
        << SimReply::bytes(pattern(45)) << rowsOf(pattern(45)) << none;
    QTest::newRow("code 6 then CR") << SimReply::bytes("\x06\r") << rowsOf("\x06") << none;
    QTest::newRow("code 6 alone") << SimReply::bytes("\x06") << empty << QStringList{kNoCard};
    QTest::newRow("code 1 alone") << SimReply::bytes("\x01") << empty << QStringList{kReaderError};
    QTest::newRow("code 2 alone is data") << SimReply::bytes("\x02") << rowsOf("\x02") << none;
    QTest::newRow("code 5 alone is data") << SimReply::bytes("\x05") << rowsOf("\x05") << none;
    QTest::newRow("code 6 and one more") << SimReply::bytes("\x06x") << rowsOf("\x06x") << none;
    QTest::newRow("CR alone") << SimReply::bytes("\r") << empty << none;
    QTest::newRow("silence") << SimReply::silence() << empty << QStringList{kReaderError};
    QTest::newRow("ends at a CR") << SimReply::bytes("abc\rdef") << rowsOf("abc") << none;
    QTest::newRow("slow but steady")
        << SimReply::bytes("ab").then("cd", milliseconds(120)).then("\r", milliseconds(120))
        << rowsOf("abcd") << none;
}

void TestDump::replies()
{
    QFETCH(SimReply, reply);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);

    WindowHarness h;
    for (const char *row : kRows)
        h.setText(row, QStringLiteral("old"));
    h.sim.setResponder(always(reply));
    h.click("Command4");

    QStringList shown;
    for (const char *row : kRows)
        shown << h.text(row);
    QCOMPARE(shown, rows);
    QCOMPARE(h.catcher.texts(), messages);
    QCOMPARE(h.commands(), QStringList{u"-\r"_s});
    QVERIFY(!h.portOpen());
    QVERIFY(!h.waitBox());
}

void TestDump::fullReplyEndsWithoutWaitingForSilence()
{
    WindowHarness h;
    h.sim.setResponder([](const std::string &) { return SimReply::bytes(pattern(300)); });
    h.click("Command4");
    const qint64 closedAtMs = h.waitBoxes.elapsedMs();
    QCOMPARE(h.waitBoxes.seen().size(), 1);
    const WaitBoxWatcher::Seen box = h.waitBoxes.seen().first();
    // The wait ends with the 256th character, and the box goes then; only the port stays open,
    // while the rest of the reply is set aside, for the silence that ends that: a box that waited
    // for the silence too would go no sooner than the port closes.
    QVERIFY(box.probeWhenGone);
    QVERIFY2(closedAtMs - box.goneAtMs >= kSilenceMs - kEarlyMs,
             qPrintable(QStringLiteral("the box went %1 ms before the click ended")
                            .arg(closedAtMs - box.goneAtMs)));
    QCOMPARE(h.text("Text7"), rowsOf(pattern(160)).first());
    QVERIFY(!h.portOpen());
}

void TestDump::clickWhileTheLineGoesQuietIsTaken()
{
    // Once the dump's 256 characters are in, the wait box goes and the rows are filled; the port
    // stays open until the line has been quiet, but the operation is over: a click then starts
    // its own operation, whose command goes once the line is quiet.
    WindowHarness h;
    bool settlingAtClick = false;
    ClickWhenHidden click(QStringLiteral("msgform"), [&] {
        settlingAtClick = h.window.lineIsSettling();
        h.click("Command1");
    });
    h.click("Command4");
    QTRY_VERIFY2(!h.text("Text1").isEmpty(), "the identification clicked after the dump shows");
    QVERIFY(settlingAtClick);
    QCOMPARE(h.commands(), (QStringList{u"-\r"_s, u"V\r"_s}));
    QCOMPARE(h.text("Text1"), QString::fromStdString(ReaderSim::Options().identification));
    QCOMPARE(h.catcher.texts(), QStringList());
    QVERIFY(!h.portOpen());
}

void TestDump::closeWhileTheLineGoesQuietWaitsForIt()
{
    // Closed while the rest of a reply still comes, the window goes only once the line is quiet
    // and the port closed: the rest would otherwise wait on the line for the next program.
    WindowHarness h;
    h.clickNow("Command4");
    QVERIFY(h.window.lineIsSettling());
    QVERIFY(!h.window.close());
    QVERIFY(h.window.isVisible());
    h.clickNow("Command1");
    QTRY_VERIFY_WITH_TIMEOUT(!h.window.isVisible(), kLongestWaitMs);
    QVERIFY(!h.portOpen());
    QVERIFY(!h.window.lineIsSettling());
    // A click meanwhile starts nothing: the window is on its way out.
    QCOMPARE(h.commands(), QStringList{u"-\r"_s});
}

void TestDump::failureClosesTheWaitBoxFirst_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("no card") << SimReply::bytes("\x06") << kNoCard;
    QTest::newRow("code 1") << SimReply::bytes("\x01") << kReaderError;
    QTest::newRow("silence") << SimReply::silence() << kReaderError;
}

void TestDump::failureClosesTheWaitBoxFirst()
{
    QFETCH(SimReply, reply);
    QFETCH(QString, message);
    WindowHarness h;
    h.sim.setResponder(always(reply));
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList{message});
    // The wait box is gone before the message, the port is closed after it.
    QVERIFY(!h.catcher.seen().first().waitBoxShown);
    QCOMPARE(h.portOpenAtMessage, QList<bool>{true});
    QVERIFY(!h.portOpen());
    QCOMPARE(h.waitBoxes.seen().size(), 1);
}

void TestDump::everyByteShowsInItsPlace_data()
{
    QTest::addColumn<int>("first");
    // Together the two show every value but the CR, which ends a dump reply.
    QTest::newRow("0x00 to 0xA0") << 0x00;
    QTest::newRow("0xA0 to 0xFF and round to 0x40") << 0xA0;
}

void TestDump::everyByteShowsInItsPlace()
{
    QFETCH(int, first);
    WindowHarness h;
    const std::vector<std::uint8_t> memory = ImageBytes::toMemory(ImageBytes::everyByteFrom(first));
    h.sim.setMemory(ReaderSim::Memory::Card8, memory);
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList());

    for (int row = 0; row < 8; ++row) {
        const char *name = kRows[row];
        // What the program reads back is the bytes as they came.
        QCOMPARE(h.text(name), latin1(memory.data() + row * kRowLength, kRowLength));

        auto *box = h.find<QPlainTextEdit>(name);
        QTextDocument *document = box->document();
        QCOMPARE(document->blockCount(), 1);
        QCOMPARE(h.shown(name).size(), kRowLength);
        const QTextBlock block = document->firstBlock();
        // Laid out as it is drawn: one line, all of it inside the box.
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        QCOMPARE(layout->lineCount(), 1);
        const qreal width = layout->lineAt(0).naturalTextWidth();
        QVERIFY2(width <= box->viewport()->width(), qPrintable(QStringLiteral("%1: %2 wide in %3")
                                                                   .arg(QString::fromLatin1(name))
                                                                   .arg(width)
                                                                   .arg(box->viewport()->width())));
        const QString fault = undrawable(block.text(), document->defaultFont());
        QVERIFY2(fault.isEmpty(), qPrintable(QString::fromLatin1(name) + u": "_s + fault));
    }
}

QTEST_MAIN(TestDump)
#include "tst_dump.moc"
