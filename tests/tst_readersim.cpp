// The emulator as a program of its own: what a person points the test program at.

#include <QProcess>
#include <QSerialPort>
#include <QTest>
#include <csignal>

class TestReaderSim : public QObject
{
    Q_OBJECT

private slots:
    void servesItsPathUntilStopped_data();
    void servesItsPathUntilStopped();
    void badOption();
};

void TestReaderSim::servesItsPathUntilStopped_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("interrupt") << SIGINT;
    QTest::newRow("terminate") << SIGTERM;
}

void TestReaderSim::servesItsPathUntilStopped()
{
    QFETCH(int, signalNumber);
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {"--id", "BENCH READER"});
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY(sim.canReadLine());
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    QSerialPort port;
    port.setPortName(path);
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write("V\r");
    QByteArray answer;
    QTRY_VERIFY((answer += port.readAll()).endsWith('\r'));
    QCOMPARE(answer, QByteArray("BENCH READER\r"));
    port.close();

    ::kill(static_cast<pid_t>(sim.processId()), signalNumber);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void TestReaderSim::badOption()
{
    QProcess sim;
    sim.start(QStringLiteral(ZEM_READER_SIM_PATH), {"--baud", "fast"});
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().contains("--baud"));
}

QTEST_GUILESS_MAIN(TestReaderSim)
#include "tst_readersim.moc"
