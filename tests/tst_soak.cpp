// Thousands of operations against the emulator: no descriptor may be left open behind them and
// memory may not keep growing.

#include "processcpu.h"
#include "windowharness.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWarmUp = 200;
// Fewer events than the warm-up makes.
constexpr qsizetype kHistory = 1000;
constexpr int kOperations = 4000;
// Allocators and caches settle in steps; growth past this means something piles up.
constexpr qint64 kMemoryBound = 8 * 1024 * 1024;
const char *const kButtons[] = {"Command1", "Command2", "Command3", "Command4"};
const char *const kDevices[] = {"Option7", "Option6", "Option8"};

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                .size());
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void manyOperations();
};

void TestSoak::manyOperations()
{
    // Qt's pooled helper threads end after half a minute with nothing to do, each with the
    // descriptor of its event loop; the run takes minutes (every dump waits for the line to go
    // quiet), so they are kept, and the count compares the program's own descriptors.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    WindowHarness h;
    // The line window keeps the latest events, up to its bound, which its own test shows; a
    // small bound here has it full by the end of the warm-up, so that what the count sees grow
    // is something else piling up.
    h.window.lineHistory().setCapacity(kHistory);
    h.setText("Text2", QStringLiteral("7"));
    h.setText("Text3", QStringLiteral("soak"));
    h.setText("Text5", QStringLiteral("5"));

    int descriptors = 0;
    qint64 resident = 0;
    for (int i = 0; i < kOperations; ++i) {
        if (i == kWarmUp) {
            descriptors = openDescriptors();
            resident = residentBytes();
        }
        h.select(kDevices[static_cast<std::size_t>(i) % std::size(kDevices)]);
        h.click(kButtons[static_cast<std::size_t>(i) % std::size(kButtons)]);
        QVERIFY2(h.catcher.seen().isEmpty(), qPrintable(h.catcher.texts().join(QChar(u'|'))));
        QVERIFY(!h.portOpen());
    }
    // Written at 7, read from 5.
    QCOMPARE(h.text("Text4"),
             QString(2, QChar(0xFF)) + QStringLiteral("soak") + QString(4, QChar(0xFF)));
    QCOMPARE(openDescriptors(), descriptors);
    const qint64 growth = residentBytes() - resident;
    qInfo("%d operations; resident memory grew by %lld bytes after the warm-up", kOperations,
          static_cast<long long>(growth));
    QVERIFY2(growth < kMemoryBound, qPrintable(QString::number(growth)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
