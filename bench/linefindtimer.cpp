// zem-bench-linefind: the "Line" window over a full history of 100,000 rows of identifications
// and dumps. Times the find from the top to a hit in the last row, a find no row has, and the
// same hit among the rows a filter shows, each as many times as ZEM_BENCH_RUNS says after one
// warm-up. Prints one line per figure: "hit <ms>", "miss <ms>", "filtered <ms>", then "done".

#include "linemodel.h"
#include "linerecorder.h"
#include "linewindow.h"
#include "readerlink.h"
#include "timerfigure.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdio>

namespace {

constexpr qsizetype kRows = LineRecorder::kDefaultCapacity;
constexpr int kDumpLength = 256;
const QString kDevice = QStringLiteral("/dev/ttyUSB0");
// Only the last row has it.
const QByteArray kLastReply("\xde\xad\xbe\xef\r");
const QString kHit = QStringLiteral("DE AD BE EF");
const QString kMiss = QStringLiteral("no row has this");

// Identifications and dumps, one after the other, till the history is full; the last reply
// is the one the find looks for, an identification that went unanswered after it.
void fill(LineRecorder &recorder)
{
    const QByteArray dump(kDumpLength, '\xff');
    while (recorder.size() < kRows - 1) {
        recorder.operationStarted(QStringLiteral("identify"));
        recorder.opened(CommPort::One, kDevice, QString());
        recorder.sent("V\r");
        recorder.replied("ZEM SIM READER 1.0\r", Reply::End::CarriageReturn);
        recorder.closed();
        recorder.operationStarted(QStringLiteral("dump"));
        recorder.opened(CommPort::One, kDevice, QString());
        recorder.sent("-\r");
        recorder.replied(dump, Reply::End::CharacterLimit);
        recorder.setAside(QByteArray());
        recorder.closed();
    }
    recorder.replied(kLastReply, Reply::End::TimeOut);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int runs = qEnvironmentVariableIntValue("ZEM_BENCH_RUNS");

    LineRecorder recorder;
    fill(recorder);
    const ReaderLink link;
    LineWindow window(recorder, link);
    window.show();
    QApplication::processEvents();
    auto *view = window.findChild<QTableView *>(QStringLiteral("lineView"));
    auto *text = window.findChild<QLineEdit *>(QStringLiteral("lineFindText"));
    auto *form = window.findChild<QComboBox *>(QStringLiteral("lineFindForm"));
    auto *next = window.findChild<QPushButton *>(QStringLiteral("lineFindNext"));
    auto *result = window.findChild<QLabel *>(QStringLiteral("lineFindResult"));
    auto *filter = window.findChild<QComboBox *>(QStringLiteral("lineFilter"));
    if (!view || !text || !form || !next || !result || !filter ||
        window.model().rowCount() != kRows)
        return 1;

    QElapsedTimer clock;
    // From the top each time: the whole history is gone through.
    const auto find = [&](const char *figure, const QString &typed, int inForm, int i) {
        form->setCurrentIndex(inForm);
        text->setText(typed);
        view->clearSelection();
        view->setCurrentIndex(QModelIndex());
        clock.start();
        next->click();
        const qint64 ns = clock.nsecsElapsed();
        if (i > 0)
            printTimerFigure(figure, ns);
        QApplication::processEvents();
        return ns;
    };
    const int hex = form->findText(QStringLiteral("Hex bytes"));
    const int plain = form->findText(QStringLiteral("Text"));
    for (int i = 0; i <= runs; ++i) {
        find("hit", kHit, hex, i);
        if (result->text() != QStringLiteral("Hit 1 of 1") ||
            view->currentIndex().row() != kRows - 1)
            return 1;
        find("miss", kMiss, plain, i);
        if (result->text() != QStringLiteral("No row has it."))
            return 1;
    }
    filter->setCurrentIndex(filter->findText(QStringLiteral("Received only")));
    for (int i = 0; i <= runs; ++i) {
        find("filtered", kHit, hex, i);
        if (result->text() != QStringLiteral("Hit 1 of 1"))
            return 1;
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
