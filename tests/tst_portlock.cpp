// Another program holding the port, and the lock it leaves behind when it is killed.

#include "operatortexts.h"
#include "windowharness.h"

#include <QProcess>
#include <QTest>
#include <csignal>

using namespace OperatorTexts;

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void heldByAnotherProgram();
    void reasons_data();
    void reasons();
};

void TestPortLock::heldByAnotherProgram()
{
    WindowHarness h;
    QProcess holder;
    holder.start(QStringLiteral(ZEM_PORTHOLDER_PATH), {QString::fromStdString(h.sim.ptyPath())});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(holder.canReadLine());
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY2(h.catcher.seen().first().informativeText.contains(QLatin1String("in use")),
             qPrintable(h.catcher.seen().first().informativeText));
    QVERIFY(h.sim.received().empty());

    // Killed without a chance to clean up: its lock stays behind, but must not keep the port.
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(5000));
    h.catcher.clear();
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text1"), QStringLiteral("ZEM SIM READER 1.0"));
}

void TestPortLock::reasons_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such device") << "/dev/zem-test-no-such-port"
                                    << "There is no device";
    QTest::newRow("not a serial device") << "/dev/null"
                                         << "/dev/null";
}

void TestPortLock::reasons()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    WindowHarness h(device);
    h.select("Option2");
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList{kUnableToOpen});
    QVERIFY2(h.catcher.seen().first().informativeText.contains(reason),
             qPrintable(h.catcher.seen().first().informativeText));
}

QTEST_MAIN(TestPortLock)
#include "tst_portlock.moc"
