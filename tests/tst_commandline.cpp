// The program's options, run as the operator would run it.

#include "headlessprocess.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
};

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--port1"
                          << "";
    QTest::newRow("help names simulate") << QStringList{"-h"} << 0 << "--simulate"
                                         << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "zem-cardtest 1."
                             << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "bogus";
    QTest::newRow("missing value") << QStringList{"--port1"} << 2 << ""
                                   << "port1";
    QTest::newRow("empty device") << QStringList{"--port2", ""} << 2 << ""
                                  << "port2";
    QTest::newRow("stray argument") << QStringList{"COM1"} << 2 << ""
                                    << "COM1";
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    // None of these may need a display: no window is made.
    const HeadlessProcess::Outcome run =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
    const QString out = QString::fromLocal8Bit(run.out);
    const QString err = QString::fromLocal8Bit(run.err);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    if (exitCode != 0)
        QVERIFY(out.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
