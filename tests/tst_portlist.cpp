// The port list: how ports are described and matched to "Comm Port 1" and "Comm Port 2" (on
// made-up ports in a folder of our own, where links can be laid as a system lays them), and the
// program's --list-ports on this machine.

#include "commandline.h"
#include "commport.h"
#include "expectedexit.h"
#include "headlessprocess.h"
#include "portlist.h"
#include "readersim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands for the folder of made-up ports in the expected text.
const QString kFolder = QStringLiteral("{dir}");
// Laid in by-id by initTestCase as a link to ttyFAKE0, and expected again in the by-id line of the
// described text.
const QString kByIdLink = QStringLiteral("usb-Maker_Reader_42-if00-port0");

struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

// No display is needed to list ports.
Outcome runProgram(const QStringList &arguments)
{
    // The program's output arrives as bytes in the local encoding, so it is decoded here once and
    // the tests can compare it directly with the QString that PortList::describe returns.
    const HeadlessProcess::Outcome outcome =
        HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
    return {outcome.exitCode, QString::fromLocal8Bit(outcome.out),
            QString::fromLocal8Bit(outcome.err)};
}

} // namespace

// The describe and linksTo tests work on the files and links that initTestCase lays, which Qt Test
// runs before the other slots. The program tests start the real executable and judge its text, so
// their outcome depends on the ports of the machine.
class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void describe_data();
    void describe();
    void noPortsReported();
    void linksToFindsOnlyItsOwn();

    void programListsWhatTheSystemReports();
    void programOnAPseudoTerminal();
    void programMarksAReportedPortGivenByLink();

private:
    QList<PortList::Port> madeUpPorts() const;
    QString path(const QString &name) const;

    // Removes the folder with its files and links when the test object is destroyed.
    QTemporaryDir dir_;
    // Empty until initTestCase sets it; path() gives usable paths only after that.
    QString folder_;
};

void TestPortList::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Canonical, so that the paths the list resolves to are the ones expected.
    folder_ = QFileInfo(dir_.path()).canonicalFilePath();
    QDir folder(folder_);
    // Opening for writing creates empty regular files, which is enough because only their paths
    // are looked at. ttyOTHER exists but is left out of madeUpPorts(), which makes it the port
    // that is present yet not reported.
    for (const char *device : {"ttyFAKE0", "ttyFAKE1", "ttyOTHER"}) {
        QFile file(folder.filePath(QString::fromLatin1(device)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(folder.mkdir(QStringLiteral("by-id")));
    // A relative target is resolved from the folder holding the link, so ../ttyFAKE0 inside by-id
    // leads to ttyFAKE0 one level up.
    QVERIFY(QFile::link(QStringLiteral("../ttyFAKE0"), path(QStringLiteral("by-id/") + kByIdLink)));
    // The two aliases lie outside by-id, so they can name a port on the command line but must not
    // show up among a port's by-id links.
    QVERIFY(QFile::link(path(QStringLiteral("ttyFAKE1")), path(QStringLiteral("alias1"))));
    QVERIFY(QFile::link(path(QStringLiteral("ttyOTHER")), path(QStringLiteral("aliasOther"))));
}

QString TestPortList::path(const QString &name) const
{
    return QDir(folder_).filePath(name);
}

QList<PortList::Port> TestPortList::madeUpPorts() const
{
    const QString byId = path(QStringLiteral("by-id"));
    PortList::Port reader{path(QStringLiteral("ttyFAKE0")), QStringLiteral("Reader"),
                          QStringLiteral("Maker"), QStringLiteral("42"), QStringList()};
    // The links are looked up rather than written out, so the describe rows also depend on linksTo
    // finding the right one.
    reader.byId = PortList::linksTo(reader.device, byId);
    PortList::Port plain{path(QStringLiteral("ttyFAKE1")), QString(), QString(), QString(),
                         QStringList()};
    // No link in by-id leads to ttyFAKE1, so this list stays empty and the expected text has no
    // by-id line for it.
    plain.byId = PortList::linksTo(plain.device, byId);
    return {reader, plain};
}

void TestPortList::describe_data()
{
    QTest::addColumn<QString>("port1");
    QTest::addColumn<QString>("port2");
    QTest::addColumn<QString>("expected");

    // The two-argument arg() fills both markers in one pass: %2 becomes the link name and %1 is
    // replaced by the text "%1", which keeps a place for the mark each row adds later. A single
    // arg(kByIdLink) would fill %1, the lowest marker, and put the link name where the mark
    // belongs.
    const QString reader = QStringLiteral("{dir}/ttyFAKE0%1\n"
                                          "    description:   Reader\n"
                                          "    manufacturer:  Maker\n"
                                          "    serial number: 42\n"
                                          "    by-id:         {dir}/by-id/%2\n")
                               .arg(QStringLiteral("%1"), kByIdLink);
    // The port has no description, manufacturer or serial number, and empty fields are expected to
    // give no line at all.
    const QString plain = QStringLiteral("{dir}/ttyFAKE1%1\n");
    const QString mark1 = QStringLiteral("  [Comm Port 1]");
    const QString mark2 = QStringLiteral("  [Comm Port 2]");

    QTest::newRow("each by its path") << "{dir}/ttyFAKE0"
                                      << "{dir}/ttyFAKE1" << reader.arg(mark1) + plain.arg(mark2);
    QTest::newRow("each by a link")
        << u"{dir}/by-id/"_s + kByIdLink << "{dir}/alias1" << reader.arg(mark1) + plain.arg(mark2);
    // The numbers are swapped here: the first port in the list gets mark 2, so marks must follow
    // the device and not the list order.
    QTest::newRow("a link with dots on the way")
        << "{dir}/by-id/../ttyFAKE1"
        << "{dir}/ttyFAKE0" << reader.arg(mark2) + plain.arg(mark1);
    // Both marks share one pair of brackets. The other port still needs arg() with an empty
    // string, or a bare %1 would stay in its expected line.
    QTest::newRow("both on one port")
        << "{dir}/ttyFAKE0" << u"{dir}/by-id/"_s + kByIdLink
        << reader.arg(u"  [Comm Port 1, Comm Port 2]"_s) + plain.arg(u""_s);
    QTest::newRow("one not reported")
        << "{dir}/ttyFAKE1"
        << "{dir}/ttyOTHER"
        << reader.arg(u""_s) + plain.arg(mark1) +
               u"Comm Port 2 is {dir}/ttyOTHER, not among the ports the system reports.\n"_s;
    // The path is shown as given, with the place it leads to in parentheses. The adjacent literals
    // join into one before the _s suffix applies, so the u prefix on the last piece covers them
    // all.
    QTest::newRow("a link to one not reported")
        << "{dir}/aliasOther"
        << "{dir}/ttyFAKE0"
        << reader.arg(mark2) + plain.arg(u""_s) +
               "Comm Port 1 is {dir}/aliasOther ({dir}/ttyOTHER), not among the ports the system "
               u"reports.\n"_s;
    QTest::newRow("neither exists")
        << "{dir}/ttyNONE0"
        << "{dir}/ttyNONE1"
        << reader.arg(u""_s) + plain.arg(u""_s) +
               "Comm Port 1 is {dir}/ttyNONE0, not among the ports the system reports (it does "
               "not exist).\n"
               "Comm Port 2 is {dir}/ttyNONE1, not among the ports the system reports (it does "
               u"not exist).\n"_s;
}

void TestPortList::describe()
{
    QFETCH(QString, port1);
    QFETCH(QString, port2);
    QFETCH(QString, expected);

    // QFETCH makes local copies, so replacing in place leaves the table untouched. The real folder
    // goes in only after the rows have used arg(), so a percent sign in its path cannot be taken
    // for a marker.
    const QString text = PortList::describe(madeUpPorts(), port1.replace(kFolder, folder_),
                                            port2.replace(kFolder, folder_));
    QCOMPARE(text, expected.replace(kFolder, folder_));
}

void TestPortList::noPortsReported()
{
    // ttyFAKE0 was created by initTestCase, so its line lacks the remark about not existing that
    // COM2 gets.
    QCOMPARE(PortList::describe({}, path(QStringLiteral("ttyFAKE0")), QStringLiteral("COM2")),
             QStringLiteral("The system reports no serial ports.\n"
                            "Comm Port 1 is %1, not among the ports the system reports.\n"
                            "Comm Port 2 is COM2, not among the ports the system reports (it "
                            "does not exist).\n")
                 .arg(path(QStringLiteral("ttyFAKE0"))));
}

void TestPortList::linksToFindsOnlyItsOwn()
{
    const QString byId = path(QStringLiteral("by-id"));
    QCOMPARE(PortList::linksTo(path(QStringLiteral("ttyFAKE0")), byId),
             QStringList{byId + QChar(u'/') + kByIdLink});
    // A link given for the device leads to the same place.
    QCOMPARE(PortList::linksTo(path(QStringLiteral("by-id/") + kByIdLink), byId),
             QStringList{byId + QChar(u'/') + kByIdLink});
    // alias1 does lead to ttyFAKE1, but it lies outside by-id and so must not be found.
    QVERIFY(PortList::linksTo(path(QStringLiteral("ttyFAKE1")), byId).isEmpty());
    // A machine without the folder (no USB adapters plugged in) has no links.
    QVERIFY(PortList::linksTo(path(QStringLiteral("ttyFAKE0")), path(QStringLiteral("none")))
                .isEmpty());
}

void TestPortList::programListsWhatTheSystemReports()
{
    const Outcome outcome = runProgram({u"--list-ports"_s});
    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(outcome.err.isEmpty(), qPrintable(outcome.err));
    // The expected text is built in this process from a second listing, so the comparison relies
    // on the ports staying the same between the two.
    QCOMPARE(outcome.out,
             PortList::describe(PortList::systemPorts(), CommPorts::defaultDevice(CommPort::One),
                                CommPorts::defaultDevice(CommPort::Two)));
    // Both comm ports are accounted for, marked on a port or named in a line of their own.
    for (const char *name : {"Comm Port 1", "Comm Port 2"})
        QVERIFY2(outcome.out.contains(QLatin1String(name)), qPrintable(outcome.out));
}

void TestPortList::programOnAPseudoTerminal()
{
    // The simulator has to be started before its device path is asked for, and it stays alive to
    // the end of the test so that the device still exists while the program runs.
    ReaderSim sim;
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    const QString device = QString::fromStdString(sim.devicePath());

    const Outcome outcome = runProgram({u"--list-ports"_s, u"--port1"_s, device});
    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    QVERIFY2(outcome.err.isEmpty(), qPrintable(outcome.err));
    // A pseudo-terminal is not a port the system reports on every machine: it is either marked
    // in the list or named as not among it, never left out.
    const QStringList lines = outcome.out.split(QChar(u'\n'));
    const bool marked = lines.contains(device + QStringLiteral("  [Comm Port 1]"));
    const bool named = lines.contains(
        QStringLiteral("Comm Port 1 is %1, not among the ports the system reports.").arg(device));
    // With two bools, != means exactly one holds, so being both marked and named fails just as
    // being neither does.
    QVERIFY2(marked != named, qPrintable(outcome.out));
    // The emulator is not disturbed: listing opens nothing.
    QVERIFY(sim.received().empty());
}

void TestPortList::programMarksAReportedPortGivenByLink()
{
    const QList<PortList::Port> ports = PortList::systemPorts();
    if (ports.isEmpty())
        QSKIP("the system reports no serial port here");
    const QString device = ports.first().device;
    const QString link = path(QStringLiteral("reported-port"));
    // QFile::link does not overwrite an existing name, so a leftover link is removed first; it
    // does not matter if there was none.
    QFile::remove(link);
    QVERIFY(QFile::link(device, link));

    const Outcome outcome = runProgram({u"--list-ports"_s, u"--port2"_s, link});
    QCOMPARE(outcome.exitCode, ExpectedExit::kSuccess);
    const QStringList lines = outcome.out.split(QChar(u'\n'));
    // Only the opening bracket is matched right after the device, because the port may also be the
    // default for the other number and then reads [Comm Port 1, Comm Port 2].
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString &line) {
                             return line.startsWith(device + QStringLiteral("  [")) &&
                                    line.contains(QStringLiteral("Comm Port 2"));
                         }),
             qPrintable(outcome.out));
    QVERIFY2(!outcome.out.contains(QStringLiteral("Comm Port 2 is")), qPrintable(outcome.out));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
