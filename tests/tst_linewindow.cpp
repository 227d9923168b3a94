// The "Line" window: what it shows for the window's operations against the emulator, set beside
// what --trace writes for the same run, how it keeps its history bounded, what Save As and Copy
// give, and that it keeps its events when closed and opened again; a reply's row while it comes,
// the history's bound by the memory it takes, and the log the window writes as events come.

#include "commandset.h"
#include "contextmenus.h"
#include "filecontent.h"
#include "hexview.h"
#include "linemodel.h"
#include "linerecorder.h"
#include "linetext.h"
#include "linewindow.h"
#include "operatortexts.h"
#include "portchooser.h"
#include "processcpu.h"
#include "readerlink.h"
#include "responders.h"
#include "smalldisk.h"
#include "tracewriter.h"
#include "unprivileged.h"
#include "windowharness.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace OperatorTexts;

namespace {

// Stands for the emulator's device path in the expected rows.
const QString kSim = QStringLiteral("{sim}");
const QString kIdentification = QStringLiteral("ZEM 1");
constexpr int kSmallHistory = 10;
// A disk of the test's own with room for a page when the save comes: a few dumps make a history
// that does not fit in it.
constexpr qint64 kSmallDisk = 64 * 1024;
constexpr qint64 kRoomLeft = 4096;
constexpr int kDumpsForAFullDisk = 4;
// Far less than the dump's quiet of a quarter of a second, whose close line would tell a clock
// started at another moment.
constexpr std::chrono::milliseconds kClocksApart(100);

// Slow enough that a reply's row is seen for a second or two before its wait ends, as a dump at
// 300 baud is seen for eight.
constexpr int kSlowBaud = 300;
constexpr int kSlowReplyBytes = 40;
// The window takes in what came at most this often.
constexpr std::chrono::milliseconds kUpdateInterval(50);
constexpr std::chrono::milliseconds kLookInterval(5);
// A dump whose reader floods the line: its reply, then 40 KB set aside.
constexpr int kFloodedDumps = 100000;
constexpr qsizetype kFloodBytes = 40 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps up to 256 MB of what is freed aside and pads what is allocated; a
// history that kept every dump would still hold gigabytes.
constexpr qint64 kMostMemory = qint64(512) * 1024 * 1024;
#else
constexpr qint64 kMostMemory = qint64(64) * 1024 * 1024;
#endif

const QRegularExpression kStartLine(QStringLiteral(R"(^--- (\w+) (\S+)$)"));
const QRegularExpression kEventLine(QStringLiteral(R"(^ *(\d+) ms  (.*)$)"));
const QRegularExpression kTimeOfDay(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3}$)"));
const QRegularExpression kSinceCommand(QStringLiteral(R"(^\d+\.\d ms$)"));

// One row as the window shows it: the sign, the hex, the characters and the event's words.
using Row = QStringList;

QString repeated(const QString &unit, int times)
{
    return unit.repeated(times).trimmed();
}

// Every cell's whole text, as Copy gives it; a cell on screen may end its bytes with "…".
QList<Row> tableOf(const LineModel &model)
{
    QList<Row> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const LineEvent *event = model.eventAt(row);
        Row cells;
        for (int column :
             {LineModel::Direction, LineModel::Hex, LineModel::Characters, LineModel::What})
            cells << (event ? model.cellText(*event, column) : QStringLiteral("(dropped)"));
        rows << cells;
    }
    return rows;
}

QList<Row> withPath(QList<Row> rows, const QString &path)
{
    for (Row &row : rows) {
        for (QString &cell : row)
            cell.replace(kSim, path);
    }
    return rows;
}

// The trace text as lines, each split into its time (-1 for an operation's start) and the rest.
struct TraceLine
{
    qint64 ms;
    QString body;
};

QList<TraceLine> parsed(const QByteArray &trace)
{
    QList<TraceLine> lines;
    for (const QString &line : QString::fromUtf8(trace).split(QChar(u'\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch event = kEventLine.match(line);
        if (event.hasMatch())
            lines.append({event.captured(1).toLongLong(), event.captured(2)});
        else
            lines.append({-1, line});
    }
    return lines;
}

// Two traces of one run, each with its own clock, told of every event one after the other: the
// same lines, each time (the starts' times of day too) as far apart as a busy machine may hold the
// program up between the two.
bool sameTrace(const QByteArray &one, const QByteArray &other, QString *why)
{
    const QList<TraceLine> a = parsed(one);
    const QList<TraceLine> b = parsed(other);
    if (a.size() != b.size()) {
        *why = QStringLiteral("%1 lines against %2").arg(a.size()).arg(b.size());
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QRegularExpressionMatch startA = kStartLine.match(a[i].body);
        const QRegularExpressionMatch startB = kStartLine.match(b[i].body);
        bool same = false;
        if (a[i].ms < 0 && startA.hasMatch() && startB.hasMatch()) {
            const QDateTime atA = QDateTime::fromString(startA.captured(2), Qt::ISODateWithMs);
            const QDateTime atB = QDateTime::fromString(startB.captured(2), Qt::ISODateWithMs);
            same = startA.captured(1) == startB.captured(1) && atA.isValid() &&
                   qAbs(atA.msecsTo(atB)) <= kClocksApart.count();
        } else {
            same = a[i].body == b[i].body && qAbs(a[i].ms - b[i].ms) <= kClocksApart.count();
        }
        if (!same) {
            *why =
                QStringLiteral("line %1: '%2' against '%3'").arg(i + 1).arg(a[i].body, b[i].body);
            return false;
        }
    }
    return true;
}

// The row of the latest reply still coming, or -1.
int arrivingRow(const LineModel &model)
{
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        const LineEvent *event = model.eventAt(row);
        if (event && event->arriving)
            return row;
    }
    return -1;
}

QMenu *shownMenu(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (menu && menu->objectName() == name && menu->isVisible())
            return menu;
    }
    return nullptr;
}

// The window's operations with the emulator answering at once, traced as --trace-file does.
struct Traced
{
    explicit Traced(ReaderSim::Options options = {}) : h(std::move(options)), writer(trace)
    {
        trace.open(QIODevice::WriteOnly);
        h.window.setLinkTrace(&writer);
    }
    WindowHarness h;
    QBuffer trace;
    TraceWriter writer;
};

} // namespace

class TestLineWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatTheTraceWrites_data();
    void showsWhatTheTraceWrites();
    void times();
    void opensFromEveryMenu_data();
    void opensFromEveryMenu();
    void keptWhenClosedAndOpenedAgain();
    void boundedHistory();
    void scrolledBackStaysPut();
    void saveAsGivesTheTraceText();
    void refusedTargets_data();
    void refusedTargets();
    void copyGivesTheRowsShown();
    void clearEmpties();
    void showsAReplyWhileItComes();
    void replyRowUpdatesAtMostPerInterval();
    void boundedByBytes();
    void saveAsWritesTheNameShown();
    void logGoesOnAsEventsCome();
    void logOnAFullDiskStops();
    void narrowScreenKeepsTheWordsWhole();
};

void TestLineWindow::showsWhatTheTraceWrites_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("failingCard");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<Row>>("rows");

    const Row open = {u""_s, u""_s, u""_s, u"open Comm Port 1 ("_s + kSim + u")"_s};
    const Row close = {u""_s, u""_s, u""_s, u"close"_s};
    QTest::newRow("identification")
        << "Command1" << false << QStringList()
        << QList<Row>{{u""_s, u""_s, u""_s, u"identify"_s},
                      open,
                      {u"->"_s, u"56 0D"_s, u"V␍"_s, u""_s},
                      {u"<-"_s, u"5A 45 4D 20 31 0D"_s, u"ZEM 1␍"_s, u"CR"_s},
                      close};
    QTest::newRow("write") << "Command2" << false << QStringList()
                           << QList<Row>{{u""_s, u""_s, u""_s, u"write"_s},
                                         open,
                                         {u"->"_s, u"79 30 30 30 35 41 0D"_s, u"y0005A␍"_s, u""_s},
                                         {u"<-"_s, u"05"_s, u"␅"_s, u"character limit"_s},
                                         {u"->"_s, u"79 30 30 30 36 42 0D"_s, u"y0006B␍"_s, u""_s},
                                         {u"<-"_s, u"05"_s, u"␅"_s, u"character limit"_s},
                                         close};
    QTest::newRow("failed read") << "Command3" << true << QStringList{kCardErrorStatus}
                                 << QList<Row>{
                                        {u""_s, u""_s, u""_s, u"read"_s},
                                        open,
                                        {u"->"_s, u"78 30 30 30 35 0D"_s, u"x0005␍"_s, u""_s},
                                        {u"<-"_s, u"01"_s, u"␁"_s, u"character limit"_s},
                                        close};
    QTest::newRow("dump") << "Command4" << false << QStringList()
                          << QList<Row>{{u""_s, u""_s, u""_s, u"dump"_s},
                                        open,
                                        {u"->"_s, u"2D 0D"_s, u"-␍"_s, u""_s},
                                        {u"<-"_s, repeated(u"FF "_s, 256),
                                         QString(256, QChar(0xFF)), u"character limit"_s},
                                        {u"<-"_s, u""_s, u""_s, u"then nothing more came"_s},
                                        close};
}

void TestLineWindow::showsWhatTheTraceWrites()
{
    QFETCH(QString, operation);
    QFETCH(bool, failingCard);
    QFETCH(QStringList, messages);
    QFETCH(QList<Row>, rows);

    ReaderSim::Options options;
    options.identification = kIdentification.toStdString();
    if (failingCard)
        options.failingMemories = {ReaderSim::Memory::Card8};
    Traced traced(options);
    WindowHarness &h = traced.h;
    LineWindow *line = h.window.showLineWindow();
    QVERIFY(QTest::qWaitForWindowExposed(line));
    h.setText("Text2", QStringLiteral("5"));
    h.setText("Text3", QStringLiteral("AB"));
    h.setText("Text5", QStringLiteral("5"));
    h.click(operation.toLatin1().constData());
    QCOMPARE(h.catcher.texts(), messages);

    const QList<Row> expected = withPath(rows, QString::fromStdString(h.sim.devicePath()));
    QTRY_COMPARE(line->model().rowCount(), int(expected.size()));
    QCOMPARE(tableOf(line->model()), expected);
    // Each row is the event --trace wrote, and there is no other.
    const QList<TraceLine> written = parsed(traced.trace.data());
    QCOMPARE(written.size(), expected.size());
    for (int row = 0; row < line->model().rowCount(); ++row) {
        const LineEvent *event = line->model().eventAt(row);
        QVERIFY(event);
        if (event->kind == LineEvent::Kind::OperationStarted)
            QVERIFY2(written[row].body.startsWith(QStringLiteral("--- ") + event->text + u' '),
                     qPrintable(written[row].body));
        else
            QCOMPARE(LineText::body(*event), written[row].body);
    }
    // On screen, bytes beyond what a window is wide are cut, and the tooltip has them all.
    for (int row = 0; row < line->model().rowCount(); ++row) {
        const LineEvent *event = line->model().eventAt(row);
        const QString hex = line->model().index(row, LineModel::Hex).data().toString();
        const QString whole = line->model().cellText(*event, LineModel::Hex);
        QVERIFY2(hex == whole ||
                     (hex.endsWith(QStringLiteral("…")) && whole.startsWith(hex.chopped(1))),
                 qPrintable(hex));
        if (!event->bytes.isEmpty())
            QCOMPARE(line->model().index(row, LineModel::Hex).data(Qt::ToolTipRole).toString(),
                     HexView::text(0, event->bytes));
    }
    // Sent and received stand apart by their colour as well as their sign.
    const QVariant sent = line->model().index(2, LineModel::Hex).data(Qt::ForegroundRole);
    const QVariant received = line->model().index(3, LineModel::Hex).data(Qt::ForegroundRole);
    QVERIFY(sent.isValid() && received.isValid());
    QVERIFY(sent != received);
}

void TestLineWindow::times()
{
    WindowHarness h;
    LineWindow *line = h.window.showLineWindow();
    h.click("Command1");
    QTRY_COMPARE(line->model().rowCount(), 5);
    for (int row = 0; row < line->model().rowCount(); ++row) {
        const QString time = line->model().index(row, LineModel::Time).data().toString();
        QVERIFY2(kTimeOfDay.match(time).hasMatch(), qPrintable(time));
    }

    auto *times = line->findChild<QComboBox *>(QStringLiteral("lineTimes"));
    QVERIFY(times);
    times->setCurrentIndex(times->findData(int(LineModel::Times::SinceCommand)));
    QCOMPARE(line->model().times(), LineModel::Times::SinceCommand);
    // Before the command there is nothing to count from; from it on, each counts from it.
    QStringList since;
    for (int row = 0; row < line->model().rowCount(); ++row)
        since << line->model().index(row, LineModel::Time).data().toString();
    QCOMPARE(since.mid(0, 2), (QStringList{QString(), QString()}));
    double last = -1;
    for (const QString &time : since.mid(2)) {
        QVERIFY2(kSinceCommand.match(time).hasMatch(), qPrintable(time));
        const double ms = time.section(QChar(u' '), 0, 0).toDouble();
        QVERIFY2(ms >= last, qPrintable(since.join(QStringLiteral(", "))));
        last = ms;
    }
}

void TestLineWindow::opensFromEveryMenu_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("menu");
    QTest::newRow("a frame") << "Frame5" << ContextMenus::kWindowMenuName;
    QTest::newRow("a frame's title") << "Label14" << ContextMenus::kWindowMenuName;
    QTest::newRow("a button") << "Command1" << ContextMenus::kWindowMenuName;
    QTest::newRow("a memory's option") << "Option7" << ContextMenus::kWindowMenuName;
    QTest::newRow("a memory's label") << "Label16" << ContextMenus::kWindowMenuName;
    QTest::newRow("a text box") << "Text1" << ContextMenus::kTextMenuName;
    QTest::newRow("a dump row") << "Text7" << ContextMenus::kTextMenuName;
    QTest::newRow("a port's label") << "Label1" << PortChooser::kMenuName;
    QTest::newRow("a port's option") << "Option2" << PortChooser::kMenuName;
}

void TestLineWindow::opensFromEveryMenu()
{
    QFETCH(QString, control);
    QFETCH(QString, menu);
    WindowHarness h;
    h.window.setPortSource([] { return QList<SerialPorts::Port>(); });
    QWidget *on = h.find(control.toLatin1().constData());
    QVERIFY(on);
    // A text box takes the right-click in the part that shows its text.
    auto *area = qobject_cast<QAbstractScrollArea *>(on);
    QWidget *target = area ? area->viewport() : on;
    const QPoint inside = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
    QApplication::sendEvent(target, &event);
    QMenu *shown = shownMenu(menu);
    QVERIFY2(shown, qPrintable(QStringLiteral("no %1 shown").arg(menu)));
    if (menu == ContextMenus::kTextMenuName)
        // The box's own edit menu, with every entry it had.
        QVERIFY(shown->actions().size() > 2);
    QAction *last = shown->actions().last();
    QCOMPARE(last->text(), QStringLiteral("&Line"));
    QCOMPARE(last->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QVERIFY(!h.window.lineWindow());
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(last).center());
    QTRY_VERIFY(h.window.lineWindow() && h.window.lineWindow()->isVisible());
    QCOMPARE(h.window.lineWindow()->windowTitle(), QStringLiteral("Line"));
    QCOMPARE(h.window.lineWindow()->objectName(), QStringLiteral("lineWindow"));
}

void TestLineWindow::keptWhenClosedAndOpenedAgain()
{
    WindowHarness h;
    // Nothing opened yet: the events are kept all the same.
    h.click("Command1");
    LineWindow *line = h.window.showLineWindow();
    QTRY_COMPARE(line->model().rowCount(), 5);

    line->close();
    QVERIFY(!line->isVisible());
    // Closed, the window takes nothing in and asks to be told of nothing.
    QVERIFY(!line->model().isAttached());
    h.setText("Text5", QStringLiteral("0"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(line->model().rowCount(), 5);

    QCOMPARE(h.window.showLineWindow(), line);
    QVERIFY(line->model().isAttached());
    // The identification's five rows, then the read's: start, open, ten commands and twenty
    // replies, close.
    QCOMPARE(line->model().rowCount(), 5 + 2 + 10 * 3 + 1);
    QCOMPARE(line->model().index(5, LineModel::What).data().toString(), QStringLiteral("read"));
    QCOMPARE(line->model().index(0, LineModel::What).data().toString(), QStringLiteral("identify"));
}

void TestLineWindow::boundedHistory()
{
    LineRecorder recorder(kSmallHistory);
    const ReaderLink link;
    LineWindow line(recorder, link);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    auto *dropped = line.findChild<QLabel *>(QStringLiteral("lineDropped"));
    QVERIFY(dropped);
    QVERIFY(!dropped->isVisible());

    constexpr int kEvents = 25;
    for (int i = 0; i < kEvents; ++i)
        recorder.sent(QByteArray::number(i));
    QTRY_COMPARE(line.model().rowCount(), kSmallHistory);
    QCOMPARE(line.model().index(0, LineModel::Characters).data().toString(), QStringLiteral("15"));
    QCOMPARE(line.model().index(kSmallHistory - 1, LineModel::Characters).data().toString(),
             QStringLiteral("24"));
    QVERIFY(dropped->isVisible());
    QCOMPARE(dropped->text(), QStringLiteral("Kept the last 10 events; 15 before them dropped"));

    // What is saved is what is kept.
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("line.trace"));
    QVERIFY2(line.saveTo(path, &error), qPrintable(error));
    const QList<TraceLine> saved = parsed(FileContent::read(path));
    QCOMPARE(saved.size(), kSmallHistory);
    QCOMPARE(saved.first().body, QStringLiteral("->  15"));
}

void TestLineWindow::scrolledBackStaysPut()
{
    constexpr int kHistory = 200;
    LineRecorder recorder(kHistory);
    const ReaderLink link;
    LineWindow line(recorder, link);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    auto *view = line.findChild<QTableView *>(QStringLiteral("lineView"));
    QVERIFY(view);
    int next = 0;
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i)
            recorder.sent(QByteArray::number(next++));
    };
    const auto topText = [&] {
        return view->indexAt(QPoint(1, 1)).siblingAtColumn(LineModel::Characters).data().toString();
    };
    const auto bottomShown = [&] {
        const QModelIndex last = line.model().index(line.model().rowCount() - 1, 0);
        return view->viewport()->rect().intersects(view->visualRect(last));
    };

    // At the end, the view follows it.
    send(kHistory / 2);
    QTRY_COMPARE(line.model().rowCount(), kHistory / 2);
    QTRY_VERIFY(bottomShown());
    send(kHistory / 4);
    QTRY_COMPARE(line.model().rowCount(), kHistory * 3 / 4);
    QTRY_VERIFY(bottomShown());

    // Scrolled back, it stays on the same rows, while new ones come and, once the history is
    // full, old ones go above them.
    view->verticalScrollBar()->setValue(kHistory / 2);
    const QString top = topText();
    QCOMPARE(top, QString::number(kHistory / 2));
    send(kHistory / 2);
    QTRY_COMPARE(line.model().rowCount(), kHistory);
    QTRY_COMPARE(recorder.dropped(), qint64(kHistory / 4));
    QCOMPARE(topText(), top);
    QVERIFY(!bottomShown());
}

void TestLineWindow::saveAsGivesTheTraceText()
{
    Traced traced;
    WindowHarness &h = traced.h;
    LineWindow *line = h.window.showLineWindow();
    h.click("Command1");
    h.click("Command4");
    h.setText("Text5", QStringLiteral("0"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.trace"));
    h.catcher.clear();
    QTest::mouseClick(line->findChild<QPushButton *>(QStringLiteral("lineSaveAs")), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = line->findChild<QFileDialog *>(QStringLiteral("lineSaveDialog"))) &&
                dialog->isVisible());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(path);
    // As its Save button does; QFileDialog keeps its own accept() from its callers.
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(QFile::exists(path));
    QCOMPARE(h.catcher.texts(), QStringList());
    QString why;
    QVERIFY2(sameTrace(FileContent::read(path), traced.trace.data(), &why), qPrintable(why));
    // Whole or nothing: no scratch file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved.trace")});
}

// Where a save of the line goes that must fail, leaving what was there as it was.
enum class SaveTarget { MissingFolder, FullDisk, Fifo, TheReader, OthersLink };
Q_DECLARE_METATYPE(SaveTarget)
// What writes the "Line" window's trace to a file: a save of its history, or a log as it goes.
enum class LineWriter { SaveAs, Log };
Q_DECLARE_METATYPE(LineWriter)

// In a folder every user may write to and that keeps each one's names (as /tmp), a link of
// nobody's at path to a file of root's, which root must not write through. False when the tests
// do not run as root, or there is no nobody.
bool makeOthersLink(const QString &folder, const QString &path, const QString &victim,
                    const QByteArray &victimBytes)
{
    if (!Unprivileged::asRoot() || Unprivileged::uid() == uid_t(-1))
        return false;
    return FileContent::write(victim, victimBytes) &&
           ::chmod(QFile::encodeName(folder).constData(), S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX) ==
               0 &&
           QFile::link(victim, path) &&
           ::lchown(QFile::encodeName(path).constData(), Unprivileged::uid(),
                    Unprivileged::gid()) == 0;
}

void TestLineWindow::refusedTargets_data()
{
    QTest::addColumn<LineWriter>("writer");
    QTest::addColumn<SaveTarget>("target");
    QTest::addColumn<QString>("why");

    const struct
    {
        const char *name;
        SaveTarget target;
        QString why;
        // A log that meets a full disk stops as it goes (logOnAFullDiskStops).
        bool log;
    } rows[] = {
        {"a folder that does not exist", SaveTarget::MissingFolder, QString(), true},
        // A line of text fits, the whole history does not: the save must see the short write.
        {"a disk with room for less than the history", SaveTarget::FullDisk,
         QStringLiteral("No space left on device"), false},
        // Replaced by a regular file, a FIFO or a device would be gone for whatever uses it.
        {"a FIFO", SaveTarget::Fifo, QStringLiteral("it is a FIFO, not a regular file"), true},
        {"the reader's own line", SaveTarget::TheReader,
         QStringLiteral("the device behind Comm Port 1"), true},
        // Root's save or log through it would be written wherever nobody's link leads.
        {"another user's link in a shared folder", SaveTarget::OthersLink,
         QStringLiteral("is a link owned by nobody"), true},
    };
    for (const LineWriter writer : {LineWriter::SaveAs, LineWriter::Log}) {
        for (const auto &row : rows) {
            if (writer == LineWriter::Log && !row.log)
                continue;
            QTest::newRow(qPrintable((writer == LineWriter::SaveAs ? QStringLiteral("save as ")
                                                                   : QStringLiteral("log to ")) +
                                     QLatin1String(row.name)))
                << writer << row.target << row.why;
        }
    }
}

void TestLineWindow::refusedTargets()
{
    QFETCH(LineWriter, writer);
    QFETCH(SaveTarget, target);
    QFETCH(QString, why);
    WindowHarness h;
    LineWindow *line = h.window.showLineWindow();
    const bool saving = writer == LineWriter::SaveAs;
    const bool fullDisk = target == SaveTarget::FullDisk;
    // A history to save; a log starts from nothing.
    for (int i = 0; saving && i < kDumpsForAFullDisk; ++i)
        h.click(fullDisk ? "Command4" : "Command1");
    const QString received = h.received();
    QTemporaryDir dir;
    const QString name = saving ? QStringLiteral("line.trace") : QStringLiteral("line.log");
    QString path = dir.filePath(name);
    const QByteArray older("a trace saved before\n");
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    const QByteArray victimBytes("a file root keeps\n");
    std::unique_ptr<SmallDisk> disk;
    mode_t type = S_IFREG;
    switch (target) {
    case SaveTarget::MissingFolder:
        path = dir.filePath(QStringLiteral("no-such-folder/") + name);
        break;
    case SaveTarget::FullDisk:
        disk = std::make_unique<SmallDisk>(dir.path(), kSmallDisk);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        QVERIFY(FileContent::write(path, older));
        QVERIFY(disk->leaveRoom(kRoomLeft));
        break;
    case SaveTarget::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR), 0);
        type = S_IFIFO;
        break;
    case SaveTarget::TheReader:
        path = QString::fromStdString(h.sim.devicePath());
        type = S_IFCHR;
        break;
    case SaveTarget::OthersLink:
        if (!makeOthersLink(dir.path(), path, victim, victimBytes))
            QSKIP("only root follows another user's link, and there must be a user nobody");
        break;
    }
    if (saving) {
        QString error;
        QVERIFY(!line->saveTo(path, &error));
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")) && error.contains(why),
                 qPrintable(error));
        QCOMPARE(h.received(), received);
    } else {
        QVERIFY(!line->startLog(path));
        QVERIFY(!line->isLogging());
        QCOMPARE(h.catcher.texts(), QStringList{QStringLiteral("The line could not be logged.")});
        const QString reason = h.catcher.seen().first().informativeText;
        QVERIFY2(reason.startsWith(path + QStringLiteral(": ")) && reason.contains(why),
                 qPrintable(reason));
        h.click("Command1");
        QCOMPARE(h.received(), QStringLiteral("V\r"));
    }
    // What was there before is as it was, and nothing is left beside it.
    if (target == SaveTarget::MissingFolder) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & S_IFMT, type);
    if (fullDisk)
        QCOMPARE(FileContent::read(path), older);
    if (target == SaveTarget::OthersLink)
        QCOMPARE(FileContent::read(victim), victimBytes);
    if (target != SaveTarget::TheReader)
        QCOMPARE(QDir(dir.path())
                     .entryList({name + QLatin1Char('*')},
                                QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList{name});
}

void TestLineWindow::copyGivesTheRowsShown()
{
    ReaderSim::Options options;
    options.identification = kIdentification.toStdString();
    WindowHarness h(options);
    LineWindow *line = h.window.showLineWindow();
    h.click("Command1");
    QTRY_COMPARE(line->model().rowCount(), 5);
    auto *copy = line->findChild<QPushButton *>(QStringLiteral("lineCopy"));
    QVERIFY(copy);
    QVERIFY(!copy->isEnabled());
    auto *view = line->findChild<QTableView *>(QStringLiteral("lineView"));
    view->selectRow(2);
    view->selectionModel()->select(line->model().index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(QChar(u'\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).section(QChar(u'\t'), 1), QStringLiteral("->\t56 0D\tV␍\t"));
    QCOMPARE(lines.at(1).section(QChar(u'\t'), 1),
             QStringLiteral("<-\t5A 45 4D 20 31 0D\tZEM 1␍\tCR"));
    QVERIFY(kTimeOfDay.match(lines.at(0).section(QChar(u'\t'), 0, 0)).hasMatch());
    QCOMPARE(lines.at(2), QString());
}

void TestLineWindow::clearEmpties()
{
    WindowHarness h;
    LineWindow *line = h.window.showLineWindow();
    h.click("Command1");
    QTRY_COMPARE(line->model().rowCount(), 5);
    QTest::mouseClick(line->findChild<QPushButton *>(QStringLiteral("lineClear")), Qt::LeftButton);
    QCOMPARE(line->model().rowCount(), 0);
    h.click("Command1");
    QTRY_COMPARE(line->model().rowCount(), 5);
    QCOMPARE(line->model().index(0, LineModel::What).data().toString(), QStringLiteral("identify"));
}

void TestLineWindow::showsAReplyWhileItComes()
{
    ReaderSim::Options paced;
    paced.baud = kSlowBaud;
    WindowHarness h(paced);
    h.sim.setResponder(onCommand("-\r", SimReply::bytes(std::string(kSlowReplyBytes, 'A') + '\r')));
    LineWindow *line = h.window.showLineWindow();
    QVERIFY(QTest::qWaitForWindowExposed(line));

    // The click runs the dump to its end: a timer looks at the rows meanwhile.
    QString seenWhileComing;
    QString whatWhileComing;
    QTimer look;
    look.setInterval(kLookInterval);
    connect(&look, &QTimer::timeout, [&] {
        const int row = arrivingRow(line->model());
        if (row < 0 || !h.portOpen())
            return;
        const QString hex = line->model().index(row, LineModel::Hex).data().toString();
        if (hex.size() > seenWhileComing.size()) {
            seenWhileComing = hex;
            whatWhileComing = line->model().index(row, LineModel::What).data().toString();
        }
    });
    look.start();
    h.click("Command4");
    look.stop();
    QCOMPARE(h.catcher.texts(), QStringList());
    QVERIFY2(!seenWhileComing.isEmpty(), "no bytes of the reply were shown before its wait ended");
    QVERIFY2(QStringLiteral("41 ").repeated(kSlowReplyBytes).startsWith(seenWhileComing + u' '),
             qPrintable(seenWhileComing));
    QCOMPARE(whatWhileComing, LineText::kArriving);
    // Ended as ever: the same row, with every byte and how its wait ended.
    QTRY_COMPARE(line->model().rowCount(), 6);
    QCOMPARE(arrivingRow(line->model()), -1);
    QCOMPARE(line->model().index(3, LineModel::What).data().toString(), QStringLiteral("CR"));
    QCOMPARE(line->model().cellText(*line->model().eventAt(3), LineModel::Characters),
             QString(kSlowReplyBytes, QChar(u'A')) + QChar(0x240D));
}

void TestLineWindow::replyRowUpdatesAtMostPerInterval()
{
    // At 9600 baud a dump's 256 bytes come in about a quarter of a second: a row redrawn per
    // byte would be redrawn 256 times.
    ReaderSim::Options paced;
    paced.baud = 9600;
    WindowHarness h(paced);
    LineWindow *line = h.window.showLineWindow();
    QVERIFY(QTest::qWaitForWindowExposed(line));
    int changes = 0;
    connect(&line->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    QElapsedTimer clock;
    clock.start();
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList());
    QTRY_COMPARE(line->model().rowCount(), 6);
    // Every update, the last ones after the click included, within this time.
    const qint64 ms = clock.elapsed();
    QVERIFY2(changes >= 1, "the reply's row was never updated while it came");
    QVERIFY2(changes <= ms / kUpdateInterval.count() + 1,
             qPrintable(QStringLiteral("%1 updates in %2 ms").arg(changes).arg(ms)));
}

void TestLineWindow::boundedByBytes()
{
    LineRecorder recorder;
    const ReaderLink link;
    LineWindow line(recorder, link);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    const QByteArray reply(CommandSet::kDumpReply.limit, '\xFF');
    for (int dump = 0; dump < kFloodedDumps; ++dump) {
        recorder.operationStarted(QStringLiteral("dump"));
        recorder.opened(CommPort::One, QStringLiteral("/dev/ttyUSB0"), QString());
        recorder.sent("-\r");
        recorder.replied(reply, Reply::End::CharacterLimit);
        // Each flood its own bytes, as a line gives them.
        recorder.setAside(QByteArray(kFloodBytes, char(dump)));
        recorder.closed();
    }
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < kMostMemory, qPrintable(QStringLiteral("%1 bytes more").arg(grown)));
    QVERIFY(recorder.bytesKept() <= recorder.byteCapacity());
    // The oldest went first; the newest are all there.
    constexpr int kEventsPerDump = 6;
    const qint64 all = qint64(kFloodedDumps) * kEventsPerDump;
    QCOMPARE(recorder.recorded(), all);
    QVERIFY(recorder.size() < recorder.capacity());
    QCOMPARE(recorder.at(recorder.size() - 2).bytes,
             QByteArray(kFloodBytes, char(kFloodedDumps - 1)));
    QTRY_COMPARE(line.model().rowCount(), int(recorder.size()));
    auto *dropped = line.findChild<QLabel *>(QStringLiteral("lineDropped"));
    QVERIFY(dropped && dropped->isVisible());
    QCOMPARE(dropped->text(), QStringLiteral("Kept the last %L1 events; %L2 before them dropped")
                                  .arg(recorder.size())
                                  .arg(all - recorder.size()));
}

void TestLineWindow::saveAsWritesTheNameShown()
{
    WindowHarness h;
    LineWindow *line = h.window.showLineWindow();
    h.click("Command1");
    QTRY_COMPARE(line->model().rowCount(), 5);
    QTemporaryDir dir;
    QTest::mouseClick(line->findChild<QPushButton *>(QStringLiteral("lineSaveAs")), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = line->findChild<QFileDialog *>(QStringLiteral("lineSaveDialog"))) &&
                dialog->isVisible());
    // The name offered has its suffix in the box, and a name typed without one is written as
    // it was typed.
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("line.trace"));
    QCOMPARE(dialog->defaultSuffix(), QString());
    const QString path = dir.filePath(QStringLiteral("saved"));
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(QFile::exists(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved")});
}

void TestLineWindow::logGoesOnAsEventsCome()
{
    Traced traced;
    WindowHarness &h = traced.h;
    LineWindow *line = h.window.showLineWindow();
    // What was there before the log: kept, as --trace-append keeps it.
    h.click("Command1");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.log"));
    const QByteArray older("an earlier trace\n");
    QVERIFY(FileContent::write(path, older));

    auto *logButton = line->findChild<QPushButton *>(QStringLiteral("lineLog"));
    QVERIFY(logButton);
    QTest::mouseClick(logButton, Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = line->findChild<QFileDialog *>(QStringLiteral("lineLogDialog"))) &&
                dialog->isVisible());
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(line->isLogging());
    const qsizetype traceBefore = traced.trace.data().size();

    h.click("Command4");
    h.setText("Text5", QStringLiteral("0"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    // Written as the events came, before the log is stopped.
    const QByteArray expected = traced.trace.data().mid(traceBefore);
    QVERIFY(FileContent::read(path).startsWith(older));
    QString why;
    QVERIFY2(sameTrace(FileContent::read(path).mid(older.size()), expected, &why), qPrintable(why));

    QTest::mouseClick(logButton, Qt::LeftButton);
    QVERIFY(!line->isLogging());
    h.click("Command1");
    QVERIFY2(sameTrace(FileContent::read(path).mid(older.size()), expected, &why), qPrintable(why));
}

void TestLineWindow::logOnAFullDiskStops()
{
    WindowHarness h;
    LineWindow *line = h.window.showLineWindow();
    QTemporaryDir dir;
    SmallDisk disk(dir.path(), kSmallDisk);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = dir.filePath(QStringLiteral("line.log"));
    const QByteArray older("an earlier trace\n");
    QVERIFY(FileContent::write(path, older));
    QVERIFY(disk.leaveRoom(kRoomLeft));
    QVERIFY(line->startLog(path));
    for (int i = 0; i < kDumpsForAFullDisk * 2 && line->isLogging(); ++i)
        h.click("Command4");
    QTRY_VERIFY2(!line->isLogging(), "the log went on past a full disk");
    QTRY_COMPARE(h.catcher.texts(), QStringList{QStringLiteral("The line log stopped.")});
    const QString reason = h.catcher.seen().first().informativeText;
    QVERIFY2(reason.startsWith(path + QStringLiteral(": ")) &&
                 reason.contains(QStringLiteral("No space left on device")),
             qPrintable(reason));
    // What was written stays: the older content, then the first dumps' lines.
    const QByteArray kept = FileContent::read(path);
    QVERIFY(kept.startsWith(older + "--- dump "));
    QVERIFY(kept.size() > older.size() + kRoomLeft / 2);
    // The operations were not held up by the failure: every dump ran to its end.
    QCOMPARE(h.window.lineHistory().at(h.window.lineHistory().size() - 1).kind,
             LineEvent::Kind::Closed);
    const qint64 written = QFileInfo(path).size();
    h.click("Command1");
    QCOMPARE(QFileInfo(path).size(), written);
}

void TestLineWindow::narrowScreenKeepsTheWordsWhole()
{
    // The offscreen screen is far narrower than a row with 48 bytes in hex and as characters.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zemXXXXXX"));
    QVERIFY(folder.isValid());
    ReaderSim::Options options;
    options.linkPath = folder.filePath(QStringLiteral("ttyUSB0")).toStdString();
    WindowHarness h(options);
    LineWindow *line = h.window.showLineWindow();
    QVERIFY(QTest::qWaitForWindowExposed(line));
    h.click("Command4");
    QTRY_COMPARE(line->model().rowCount(), 6);
    const int screenWidth = line->screen()->availableGeometry().width();
    QVERIFY2(
        line->width() <= screenWidth,
        qPrintable(QStringLiteral("%1 px on a screen of %2").arg(line->width()).arg(screenWidth)));
    auto *view = line->findChild<QTableView *>(QStringLiteral("lineView"));
    QVERIFY(view);
    const QHeaderView *columns = view->horizontalHeader();
    QVERIFY(columns->sectionViewportPosition(LineModel::What) +
                columns->sectionSize(LineModel::What) <=
            view->viewport()->width());
    // The times, the signs and the event's words stay whole; the bytes give up their room.
    const int margins =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int row = 0; row < line->model().rowCount(); ++row) {
        for (int column : {LineModel::Time, LineModel::Direction, LineModel::What}) {
            const QModelIndex index = line->model().index(row, column);
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetricsF metrics(font.isValid() ? font.value<QFont>() : view->font());
            const QString text = index.data().toString();
            QVERIFY2(metrics.horizontalAdvance(text) + margins <= columns->sectionSize(column),
                     qPrintable(QStringLiteral("row %1: '%2' in %3 px")
                                    .arg(row)
                                    .arg(text)
                                    .arg(columns->sectionSize(column))));
        }
    }
}

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
