// The emulator as a program of its own: what a person points the test program at.

#include "readersim.h"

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
    void framing_data();
    void framing();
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

void TestReaderSim::framing_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("address"); // of the 16-bit card, -1 for none
    QTest::addColumn<int>("stored");

    QTest::newRow("write a letter")
        << QByteArray("w0005A\r") << QStringList{"w0005A\r"} << QByteArray("\x05") << 5 << int('A');
    QTest::newRow("write a digit")
        << QByteArray("w00051\r") << QStringList{"w00051\r"} << QByteArray("\x05") << 5 << int('1');
    QTest::newRow("write a digit at a four-digit address")
        << QByteArray("w12347\r") << QStringList{"w12347\r"} << QByteArray("\x05") << 1234
        << int('7');
    QTest::newRow("write a CR") << QByteArray("w0005\r\r") << QStringList{"w0005\r\r"}
                                << QByteArray("\x05") << 5 << int('\r');
    QTest::newRow("write a CR at a four-digit address")
        << QByteArray("w1234\r\r") << QStringList{"w1234\r\r"} << QByteArray("\x05") << 1234
        << int('\r');
    QTest::newRow("five-digit address beyond the card")
        << QByteArray("w12345A\r") << QStringList{"w12345A\r"} << QByteArray("\x02") << -1 << 0;
    QTest::newRow("five-digit address, a CR for data")
        << QByteArray("w12345\r\r") << QStringList{"w12345\r\r"} << QByteArray("\x02") << 1234
        << 0xFF;
    QTest::newRow("write without data")
        << QByteArray("w0005\r") << QStringList{"w0005\r"} << QByteArray("\x02") << 5 << 0xFF;
    QTest::newRow("read beyond the card")
        << QByteArray("r8192\r") << QStringList{"r8192\r"} << QByteArray("\x01") << -1 << 0;
    QTest::newRow("read") << QByteArray("r0000\r") << QStringList{"r0000\r"}
                          << QByteArray("\x05\xff") << -1 << 0;
    QTest::newRow("garbage is not answered")
        << QByteArray("hello\rV\r") << QStringList{"hello\r", "V\r"}
        << QByteArray("ZEM SIM READER 1.0\r") << -1 << 0;
}

void TestReaderSim::framing()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, answer);
    QFETCH(int, address);
    QFETCH(int, stored);

    ReaderSim sim;
    QVERIFY(sim.start());
    QSerialPort port;
    port.setPortName(QString::fromStdString(sim.devicePath()));
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write(sent);
    QByteArray got;
    QTRY_COMPARE((got += port.readAll()), answer);

    QStringList framed;
    for (const std::string &command : sim.commands())
        framed << QString::fromLatin1(command.data(), static_cast<qsizetype>(command.size()));
    QCOMPARE(framed, commands);
    if (address >= 0)
        QCOMPARE(int(sim.memory(ReaderSim::Memory::Card16).at(std::size_t(address))), stored);
}

QTEST_GUILESS_MAIN(TestReaderSim)
#include "tst_readersim.moc"
