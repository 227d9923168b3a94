// What the completion of a device path offers and in which order: no window, no line.

#include "deviceentries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Two data-driven tests and one plain one. The name order is checked first pair by pair and then
// by sorting a list with it; what is offered is checked against real entries, each row making its
// own in a temporary folder that goes when the row ends.
class TestDeviceEntries : public QObject
{
    Q_OBJECT

private slots:
    void namedBefore_data();
    void namedBefore();
    void naturalOrderSortsAList();
    void offered_data();
    void offered();
};

void TestDeviceEntries::namedBefore_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("before");

    QTest::newRow("2 before 10") << "ttyS2"
                                 << "ttyS10" << true;
    QTest::newRow("10 after 2") << "ttyS10"
                                << "ttyS2" << false;
    QTest::newRow("15 after 3") << "ttyS15"
                                << "ttyS3" << false;
    // A name is not before itself. The order is handed to std::sort, which needs a strict
    // comparison that gives false for equal names.
    QTest::newRow("the same name") << "ttyS1"
                                   << "ttyS1" << false;
    QTest::newRow("a shorter name first") << "tty"
                                          << "ttyS0" << true;
    QTest::newRow("letters as characters") << "ttyACM0"
                                           << "ttyS0" << true;
    // U comes after S, so the answer is settled at the fourth character and the numbers 1 and 10
    // are never weighed.
    QTest::newRow("letters before digits are compared first") << "ttyUSB1"
                                                              << "ttyS10" << false;
    QTest::newRow("numbers inside a name") << "usb-1-2-port0"
                                           << "usb-1-10-port0" << true;
    QTest::newRow("a second number decides") << "pci-3-port10"
                                             << "pci-3-port9" << false;
    // 007 weighs 7, which is less than 10, although it is the longer run of digits.
    QTest::newRow("leading zeros count for nothing") << "ttyS007"
                                                     << "ttyS10" << true;
    // Equal in value, the name with more zeros goes first. This row and the next keep two
    // different names from counting as equal, so a sorted list has just one possible order.
    QTest::newRow("alike but for leading zeros, one way") << "ttyS01"
                                                          << "ttyS1" << true;
    QTest::newRow("alike but for leading zeros, the other") << "ttyS1"
                                                            << "ttyS01" << false;
    // The two differ in the last digit alone and are past the range of a 64-bit integer, so an
    // order that converted the digits to a number would fail here.
    QTest::newRow("numbers longer than any integer") << "id-99999999999999999999998"
                                                     << "id-99999999999999999999999" << true;
    QTest::newRow("digits before letters") << "0a"
                                           << "a0" << true;
    QTest::newRow("empty first") << ""
                                 << "a" << true;
}

void TestDeviceEntries::namedBefore()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, before);
    QCOMPARE(DeviceEntries::namedBefore(one, other), before);
}

void TestDeviceEntries::naturalOrderSortsAList()
{
    QStringList names{u"ttyS10"_s, u"ttyS1"_s, u"ttyS15"_s,  u"ttyS0"_s,
                      u"ttyS2"_s,  u"ttyS3"_s, u"ttyACM0"_s, u"ttyS01"_s};
    // ttyS1 stands ahead of ttyS01 in the input and must end up behind it, so the tie between
    // equal numbers is tested here too.
    std::sort(names.begin(), names.end(), DeviceEntries::namedBefore);
    QCOMPARE(names, (QStringList{u"ttyACM0"_s, u"ttyS0"_s, u"ttyS01"_s, u"ttyS1"_s, u"ttyS2"_s,
                                 u"ttyS3"_s, u"ttyS10"_s, u"ttyS15"_s}));
}

void TestDeviceEntries::offered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("offered");

    // A kind that starts with a slash is itself the path to ask about, so the name stays empty.
    QTest::newRow("a character device") << "/dev/null" << QString() << true;
    QTest::newRow("a folder") << "folder"
                              << "serial" << true;
    QTest::newRow("a link to a character device") << "device link"
                                                  << "usb-FTDI-if00-port0" << true;
    QTest::newRow("a link to a folder") << "folder link"
                                        << "by-id" << true;
    QTest::newRow("a plain file") << "file"
                                  << "ttyS0.txt" << false;
    QTest::newRow("a FIFO") << "fifo"
                            << "ttyS9" << false;
    QTest::newRow("a link to nothing") << "broken link"
                                       << "ttyUSB7" << false;
    // This kind matches no branch of the test, so nothing is made at the path.
    QTest::newRow("nothing at all") << "missing"
                                    << "ttyUSB8" << false;
    // The link leads to the same device as the accepted usb-FTDI-if00-port0 above, so the name
    // alone can be the reason for refusing it.
    QTest::newRow("ptmx, a device that is no line") << "device link"
                                                    << "ptmx" << false;
    QTest::newRow("tty, the process's own terminal") << "device link"
                                                     << "tty" << false;
    // The refused names are compared whole: tty0 begins with tty and is still offered.
    QTest::newRow("a name that starts as tty") << "device link"
                                               << "tty0" << true;
}

void TestDeviceEntries::offered()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, offered);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString path = folder.filePath(name);
    // A character device that is there without hardware, and to which a link can be made without
    // special rights.
    const QString null = QStringLiteral("/dev/null");
    // Each branch makes one entry at the path and fails the row if it cannot, so that a false
    // answer is never due to an entry that was not made.
    if (kind.startsWith(QChar(u'/')))
        path = kind;
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("device link"))
        QVERIFY(QFile::link(null, path));
    else if (kind == QLatin1String("folder link"))
        QVERIFY(QFile::link(folder.path(), path));
    else if (kind == QLatin1String("file"))
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("broken link"))
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")), path));
    QCOMPARE(DeviceEntries::offered(path), offered);
}

QTEST_GUILESS_MAIN(TestDeviceEntries)
#include "tst_deviceentries.moc"
