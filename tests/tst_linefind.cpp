// The "Line" window's find and filter over the rows of real operations against the emulator:
// Ctrl+F, F3 and Shift+F3 as keys, the hits marked, and the rows a filter hides, counted.

#include "linemodel.h"
#include "linerecorder.h"
#include "linewindow.h"
#include "operatortexts.h"
#include "readerlink.h"
#include "responders.h"
#include "windowharness.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace OperatorTexts;

namespace {

const QString kIdentification = QStringLiteral("ZEM 1");
// The background the find marks its hits with.
const QColor kHitBackground(0xff, 0xf0, 0x8a);

// The history every test here looks at, row by row (each with its operation's start):
//  0-4   an identification: identify, open, -> V, <- ZEM 1 [CR], close
//  5-9   one the reader does not answer: ..., <- [time-out], close
// 10-15  a dump: dump, open, -> -, <- 256 x FF [character limit], <- [then nothing more came],
//        close
// 16-17  an identification on Comm Port 2, whose device does not exist: identify, open (failed)
struct History
{
    History()
        : h([] {
              ReaderSim::Options options;
              options.identification = kIdentification.toStdString();
              return options;
          }())
    {
        // The second command, the second identification, gets no answer.
        h.sim.setResponder(atCommand(1, ReaderSim::Reply::silence()));
        line = h.window.showLineWindow();
        h.click("Command1");
        h.click("Command1");
        h.click("Command4");
        h.select("Option2");
        h.click("Command1");
        h.select("Option1");
        view = line->findChild<QTableView *>(QStringLiteral("lineView"));
    }

    WindowHarness h;
    LineWindow *line = nullptr;
    QTableView *view = nullptr;
};

constexpr int kRows = 18;
const QString kFailed = QStringLiteral("failed: ");

QStringList whatOf(const QAbstractItemModel &rows)
{
    QStringList what;
    for (int row = 0; row < rows.rowCount(); ++row)
        what << rows.index(row, LineModel::What).data().toString();
    return what;
}

bool activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The colour of a row's background, where its last cell has no text.
QColor backgroundOf(QTableView &view, int row, int column = LineModel::What)
{
    const QRect cell = view.visualRect(view.model()->index(row, column));
    const QImage image = view.viewport()->grab().toImage();
    constexpr int kInside = 3;
    return image.pixelColor(cell.right() - kInside, cell.center().y());
}

} // namespace

class TestLineFind : public QObject
{
    Q_OBJECT

private slots:
    void findWithTheKeys_data();
    void findWithTheKeys();
    void findWhatIsNotThere_data();
    void findWhatIsNotThere();
    void hitsMarked();
    void filter_data();
    void filter();
    void filterFollowsTheLine();
    void copyOfFilteredRows();
    void operationFilterOverABoundedHistory();
};

void TestLineFind::findWithTheKeys_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("hits");

    QTest::newRow("text in the reply, in either case") << "Text"
                                                       << "zem 1" << QList<int>{3};
    QTest::newRow("text in the event's words") << "Text"
                                               << "time-out" << QList<int>{8};
    QTest::newRow("an escape for a byte") << "Text"
                                          << "V\\r" << QList<int>{2, 7};
    QTest::newRow("hex bytes of the command") << "Hex bytes"
                                              << "56 0D" << QList<int>{2, 7};
    QTest::newRow("hex bytes in a reply") << "Hex bytes"
                                          << "4D 20 31 0D" << QList<int>{3};
    QTest::newRow("hex bytes in lower case") << "Hex bytes"
                                             << "ff ff" << QList<int>{13};
    QTest::newRow("the operations' names") << "Text"
                                           << "identify" << QList<int>{0, 5, 16};
}

void TestLineFind::findWithTheKeys()
{
    QFETCH(QString, form);
    QFETCH(QString, typed);
    QFETCH(QList<int>, hits);
    History history;
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    QVERIFY(activate(history.line));
    history.view->setFocus();

    auto *bar = history.line->findChild<QWidget *>(QStringLiteral("lineFindBar"));
    auto *text = history.line->findChild<QLineEdit *>(QStringLiteral("lineFindText"));
    auto *result = history.line->findChild<QLabel *>(QStringLiteral("lineFindResult"));
    QVERIFY(bar && text && result);
    QVERIFY(!bar->isVisible());
    QTest::keyClick(history.view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), text);
    auto *forms = history.line->findChild<QComboBox *>(QStringLiteral("lineFindForm"));
    forms->setCurrentIndex(forms->findText(form));
    QTest::keyClicks(text, typed);

    const auto currentRow = [&] {
        return history.view->currentIndex().row();
    };
    const auto hitText = [&](int number) {
        return QStringLiteral("Hit %1 of %2").arg(number).arg(hits.size());
    };
    // F3 from the top goes through the hits in turn, then round to the first again.
    for (int i = 0; i < hits.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QCOMPARE(currentRow(), hits.at(i));
        QCOMPARE(result->text(), hitText(i + 1));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QCOMPARE(currentRow(), hits.first());
    QVERIFY2(result->text().startsWith(hitText(1)), qPrintable(result->text()));
    // Shift+F3 goes back, from the first round to the last; from the table as from the bar.
    history.view->setFocus();
    QTest::keyClick(history.view, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(currentRow(), hits.last());
    QVERIFY2(result->text().startsWith(hitText(int(hits.size()))), qPrintable(result->text()));
    if (hits.size() > 1) {
        QTest::keyClick(history.view, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(currentRow(), hits.at(hits.size() - 2));
    }
    // The current hit is selected, whole, for Copy.
    QCOMPARE(history.view->selectionModel()->selectedRows().size(), 1);
    // Escape in the bar closes it.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

void TestLineFind::findWhatIsNotThere_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("text no row has") << "Text"
                                     << "nothing like it"
                                     << "No row has it.";
    QTest::newRow("hex no row has") << "Hex bytes"
                                    << "0D 0A"
                                    << "No row has it.";
    QTest::newRow("not hex") << "Hex bytes"
                             << "0G"
                             << "\"G\" is not a hex digit.";
    QTest::newRow("nothing typed") << "Text"
                                   << ""
                                   << "Type what to find.";
}

void TestLineFind::findWhatIsNotThere()
{
    QFETCH(QString, form);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    History history;
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    QVERIFY(activate(history.line));
    history.view->setCurrentIndex(history.view->model()->index(4, 0));
    history.view->setFocus();
    QTest::keyClick(history.view, Qt::Key_F, Qt::ControlModifier);
    auto *forms = history.line->findChild<QComboBox *>(QStringLiteral("lineFindForm"));
    forms->setCurrentIndex(forms->findText(form));
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QCOMPARE(history.line->findChild<QLabel *>(QStringLiteral("lineFindResult"))->text(), result);
    // The current row stays where it was.
    QCOMPARE(history.view->currentIndex().row(), 4);
}

void TestLineFind::hitsMarked()
{
    History history;
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    QVERIFY(activate(history.line));
    QTest::keyClick(history.view, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("identify"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QCOMPARE(history.view->currentIndex().row(), 0);
    // The hits that are not the current one stand out; the rows between them do not.
    QTRY_COMPARE(backgroundOf(*history.view, 5), kHitBackground);
    QCOMPARE(backgroundOf(*history.view, 16), kHitBackground);
    // The characters column, which draws its control bytes itself, marks them as well.
    QCOMPARE(backgroundOf(*history.view, 5, LineModel::Characters), kHitBackground);
    QVERIFY(backgroundOf(*history.view, 6) != kHitBackground);
    QVERIFY(backgroundOf(*history.view, 15) != kHitBackground);
    // Closed, the find marks nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(backgroundOf(*history.view, 5) != kHitBackground);
}

void TestLineFind::filter_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("shown");

    const QString open = QStringLiteral("open Comm Port 1 ({sim})");
    QTest::newRow("failures and time-outs")
        << "Failures and time-outs"
        << QStringList{u"time-out"_s, QStringLiteral("open Comm Port 2 ({missing}) failed: ")};
    QTest::newRow("sent only") << "Sent only" << QStringList{u""_s, u""_s, u""_s};
    QTest::newRow("received only")
        << "Received only"
        << QStringList{u"CR"_s, u"time-out"_s, u"character limit"_s, u"then nothing more came"_s};
    QTest::newRow("one operation")
        << "Only dump"
        << QStringList{u"dump"_s, open, u""_s, u"character limit"_s, u"then nothing more came"_s,
                       u"close"_s};
    QTest::newRow("an operation that did not run") << "Only own commands" << QStringList{};
}

void TestLineFind::filter()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, shown);
    History history;
    QCOMPARE(history.h.catcher.texts(), (QStringList{kReaderError, kUnableToOpen}));
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    auto *filter = history.line->findChild<QComboBox *>(QStringLiteral("lineFilter"));
    auto *hidden = history.line->findChild<QLabel *>(QStringLiteral("lineHidden"));
    QVERIFY(filter && hidden);
    QVERIFY(!hidden->isVisible());
    // A hit counted among all the rows...
    QVERIFY(activate(history.line));
    QTest::keyClick(history.view, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("close"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    auto *found = history.line->findChild<QLabel *>(QStringLiteral("lineFindResult"));
    QCOMPARE(found->text(), QStringLiteral("Hit 1 of 3"));

    filter->setCurrentIndex(filter->findText(choice));
    // ... is not one among the rows the filter shows.
    QCOMPARE(found->text(), QString());
    QCOMPARE(filter->currentText(), choice);
    QStringList what = whatOf(*history.view->model());
    // The failed open names its device and why: only its start is the same on every machine.
    for (QString &row : what) {
        if (row.startsWith(QStringLiteral("open Comm Port 2")))
            row.truncate(row.indexOf(kFailed) + kFailed.size());
    }
    for (QString &row : shown) {
        row.replace(QStringLiteral("{sim}"), QString::fromStdString(history.h.sim.devicePath()));
        row.replace(QStringLiteral("{missing}"), WindowHarness::kMissingDevice);
    }
    QCOMPARE(what, shown);
    QVERIFY(hidden->isVisible());
    QCOMPARE(hidden->text(),
             QStringLiteral("%1 of %2 rows hidden").arg(kRows - shown.size()).arg(kRows));

    // All rows again: none hidden, and the window says nothing of it.
    filter->setCurrentIndex(filter->findText(QStringLiteral("All rows")));
    QCOMPARE(history.view->model()->rowCount(), kRows);
    QVERIFY(!hidden->isVisible());
}

void TestLineFind::filterFollowsTheLine()
{
    History history;
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    auto *filter = history.line->findChild<QComboBox *>(QStringLiteral("lineFilter"));
    auto *hidden = history.line->findChild<QLabel *>(QStringLiteral("lineHidden"));
    filter->setCurrentIndex(filter->findText(QStringLiteral("Failures and time-outs")));
    QCOMPARE(history.view->model()->rowCount(), 2);

    // The next identification goes unanswered as well: its time-out shows up as it comes, and
    // the rows it came with are counted as hidden.
    history.h.sim.setResponder(atCommand(0, ReaderSim::Reply::silence()));
    history.h.click("Command1");
    QTRY_COMPARE(history.view->model()->rowCount(), 3);
    QCOMPARE(history.view->model()->index(2, LineModel::What).data().toString(),
             QStringLiteral("time-out"));
    QCOMPARE(hidden->text(),
             QStringLiteral("%1 of %2 rows hidden").arg(kRows + 5 - 3).arg(kRows + 5));
    // An answered one adds hidden rows only.
    history.h.click("Command1");
    QTRY_COMPARE(hidden->text(),
                 QStringLiteral("%1 of %2 rows hidden").arg(kRows + 10 - 3).arg(kRows + 10));
    QCOMPARE(history.view->model()->rowCount(), 3);
}

void TestLineFind::copyOfFilteredRows()
{
    History history;
    QTRY_COMPARE(history.line->model().rowCount(), kRows);
    auto *filter = history.line->findChild<QComboBox *>(QStringLiteral("lineFilter"));
    filter->setCurrentIndex(filter->findText(QStringLiteral("Received only")));
    // The second row shown is the model's ninth: Copy gives that one, not the model's second.
    history.view->selectRow(1);
    QTest::mouseClick(history.line->findChild<QPushButton *>(QStringLiteral("lineCopy")),
                      Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text().section(QChar(u'\t'), 1),
             QStringLiteral("<-\t\t\ttime-out\n"));
}

void TestLineFind::operationFilterOverABoundedHistory()
{
    // Room for two operations and a bit: the oldest rows go from the top as new ones come, an
    // operation's start first, and the rows left of it still belong to it.
    constexpr int kHistory = 13;
    LineRecorder recorder(kHistory);
    const ReaderLink link;
    LineWindow line(recorder, link);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    auto *view = line.findChild<QTableView *>(QStringLiteral("lineView"));
    auto *filter = line.findChild<QComboBox *>(QStringLiteral("lineFilter"));
    auto *hidden = line.findChild<QLabel *>(QStringLiteral("lineHidden"));
    const auto operation = [&](const QString &name, const QByteArray &command) {
        recorder.operationStarted(name);
        recorder.opened(CommPort::One, QStringLiteral("/dev/ttyS0"), QString());
        recorder.sent(command);
        recorder.replied("ZEM\r", Reply::End::CarriageReturn);
        recorder.closed();
    };
    const auto sentShown = [&] {
        QStringList sent;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, LineModel::Direction).data().toString() ==
                QStringLiteral("->"))
                sent << view->model()->index(row, LineModel::Hex).data().toString();
        }
        return sent;
    };
    const auto choose = [&](const QString &choice) {
        filter->setCurrentIndex(filter->findText(QStringLiteral("All rows")));
        filter->setCurrentIndex(filter->findText(choice));
    };

    choose(QStringLiteral("Only dump"));
    operation(QStringLiteral("dump"), "-\r");
    operation(QStringLiteral("identify"), "V\r");
    QTRY_COMPARE(line.model().rowCount(), 10);
    QCOMPARE(sentShown(), QStringList{QStringLiteral("2D 0D")});
    // The first dump's start and open go: its command, reply and close are still the dump's,
    // as the rows come and when the filter is chosen again.
    operation(QStringLiteral("dump"), "x\r");
    QTRY_COMPARE(recorder.dropped(), qint64(2));
    QTRY_COMPARE(sentShown(), (QStringList{QStringLiteral("2D 0D"), QStringLiteral("78 0D")}));
    QCOMPARE(hidden->text(), QStringLiteral("5 of 13 rows hidden"));
    choose(QStringLiteral("Only dump"));
    QCOMPARE(sentShown(), (QStringList{QStringLiteral("2D 0D"), QStringLiteral("78 0D")}));
    choose(QStringLiteral("Only identify"));
    QCOMPARE(sentShown(), QStringList{QStringLiteral("56 0D")});
    // Its start gone too, the identification's last three rows are still its own.
    operation(QStringLiteral("dump"), "y\r");
    QTRY_COMPARE(recorder.dropped(), qint64(7));
    QTRY_COMPARE(view->model()->rowCount(), 3);
    QCOMPARE(sentShown(), QStringList{QStringLiteral("56 0D")});
    choose(QStringLiteral("Only dump"));
    QCOMPARE(sentShown(), (QStringList{QStringLiteral("78 0D"), QStringLiteral("79 0D")}));
    QCOMPARE(hidden->text(), QStringLiteral("3 of 13 rows hidden"));
}

QTEST_MAIN(TestLineFind)
#include "tst_linefind.moc"
