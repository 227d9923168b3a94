// What the lock files serial programs leave for a port say of their holder, form by form, and the
// name such a file has: no line, no process.

#include "portlockfiles.h"

#include <QTest>
#include <limits>
#include <optional>

// Table-driven checks of three PortLockFiles functions: two take a lock file's bytes and give the
// holder's process number or the program and host named there, the third turns a device path into
// a lock file's name. Each test slot runs once for each row its _data partner adds, with the
// expected result as a column. Text and binary rows share one number, so both forms must give the
// same holder. The optional pid has to be a metatype, declared at global scope, before addColumn
// and QFETCH can carry it.
Q_DECLARE_METATYPE(std::optional<pid_t>)

namespace {

constexpr pid_t kHolder = 4321;

// As the oldest programs wrote it: the number as the machine holds it.
QByteArray binary(pid_t number)
{
    // The constructor copies the bytes, so the result outlives the parameter. They come in the
    // machine's own order: 4321 is E1 10 00 00 on a little-endian one.
    return QByteArray(reinterpret_cast<const char *>(&number), sizeof number);
}

} // namespace

class TestPortLockFiles : public QObject
{
    Q_OBJECT

private slots:
    void holderIn_data();
    void holderIn();
    void qtNamesIn_data();
    void qtNamesIn();
    void fileName_data();
    void fileName();
};

void TestPortLockFiles::holderIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<pid_t>>("holder");

    const std::optional<pid_t> none;
    const std::optional<pid_t> holder = kHolder;
    const pid_t largest = std::numeric_limits<pid_t>::max();

    QTest::newRow("Qt's three lines") << QByteArray("4321\nsleep\nworkstation\n") << holder;
    QTest::newRow("Qt's, with the machine's and the boot's ids after")
        << QByteArray("4321\nportholder\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda4\n"
                      "758b2905-d936-4154-a017-fca36acc5ce0\n")
        << holder;
    QTest::newRow("ten columns, as UUCP and lockdev write it")
        << QByteArray("      4321\n") << holder;
    QTest::newRow("the largest number, which fills the ten columns")
        << QByteArray::number(largest).append('\n') << std::optional<pid_t>(largest);
    QTest::newRow("ten columns, then the program and its user, as older minicoms write it")
        << QByteArray("      4321 minicom operator\n") << holder;
    // The leading zero is padding and does not mean octal: the answer is 4321, not 2257.
    QTest::newRow("five columns, then the program and its user, as the oldest minicoms write it")
        << QByteArray("04321 minicom operator\n") << holder;
    QTest::newRow("bare decimal") << QByteArray("4321") << holder;
    QTest::newRow("bare decimal between spaces") << QByteArray("  4321  ") << holder;
    QTest::newRow("bare decimal and a newline") << QByteArray("4321\n") << holder;
    QTest::newRow("binary, four bytes") << binary(kHolder) << holder;
    // Three of this number's bytes are the digits 1, 2 and 3; the fourth is a zero byte.
    const pid_t digitBytes = 0x00313233;
    QTest::newRow("binary, whose bytes are nearly all digits")
        << binary(digitBytes) << std::optional<pid_t>(digitBytes);
    // As long as a four-byte pid, so length alone cannot decide the form.
    QTest::newRow("four digits and no newline: decimal, not binary")
        << QByteArray("1234") << std::optional<pid_t>(1234);
    QTest::newRow("four characters of spaces and digits: decimal")
        << QByteArray("  12") << std::optional<pid_t>(12);

    QTest::newRow("empty") << QByteArray() << none;
    // Four bytes again: taken as binary they would make a positive number, 0x0A202020 on a
    // little-endian machine, so blank text has to be ruled out too.
    QTest::newRow("only spaces and a newline") << QByteArray("   \n") << none;
    QTest::newRow("garbage") << QByteArray("not a lock at all\n") << none;
    // The number must end at a space or at the end of its line; the minicom rows pass because a
    // space follows it.
    QTest::newRow("a number run into letters") << QByteArray("4321abc\nsleep\n") << none;
    QTest::newRow("a number on the second line only") << QByteArray("\n4321\n") << none;
    QTest::newRow("negative") << QByteArray("     -4321\n") << none;
    QTest::newRow("zero") << QByteArray("         0\n") << none;
    QTest::newRow("binary zero") << binary(0) << none;
    QTest::newRow("binary negative") << binary(-kHolder) << none;
    // Widening to qint64 before the addition keeps it from overflowing pid_t; with 32 bits the row
    // holds 2147483648.
    QTest::newRow("one more than a pid holds")
        << QByteArray::number(qint64(largest) + 1).append('\n') << none;
    QTest::newRow("too large for any integer") << QByteArray("99999999999999999999999\n") << none;
}

void TestPortLockFiles::holderIn()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<pid_t>, holder);
    const std::optional<pid_t> read = PortLockFiles::holderIn(content);
    // A failed QCOMPARE returns from the slot, so the dereference below is reached only when both
    // sides hold a number.
    QCOMPARE(read.has_value(), holder.has_value());
    if (holder)
        QCOMPARE(*read, *holder);
}

void TestPortLockFiles::qtNamesIn_data()
{
    // Empty names: the form names no program.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("host");

    QTest::newRow("Qt's three lines") << QByteArray("4321\nsleep\nworkstation\n") << "sleep"
                                      << "workstation";
    QTest::newRow("Qt's, with the machine's and the boot's ids after")
        << QByteArray("4321\nportholder\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda4\n") << "portholder"
        << "vm";
    // A missing host still yields names, with the host left empty.
    QTest::newRow("Qt's without the host") << QByteArray("4321\nsleep") << "sleep" << QString();
    QTest::newRow("ten columns") << QByteArray("      4321\n") << QString() << QString();
    QTest::newRow("older minicom's names on the number's line")
        << QByteArray("      4321 minicom root\n") << QString() << QString();
    QTest::newRow("bare decimal") << QByteArray("4321") << QString() << QString();
    QTest::newRow("binary") << binary(kHolder) << QString() << QString();
    QTest::newRow("a name after no number") << QByteArray("abc\nsleep\n") << QString() << QString();
}

void TestPortLockFiles::qtNamesIn()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, program);
    QFETCH(QString, host);
    const std::optional<PortLockFiles::QtNames> names = PortLockFiles::qtNamesIn(content);
    // An empty program column stands for no result at all, so the names are compared only where
    // some came back.
    QCOMPARE(names.has_value(), !program.isEmpty());
    if (names) {
        QCOMPARE(names->program, program);
        QCOMPARE(names->host, host);
    }
}

void TestPortLockFiles::fileName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("lockName");

    QTest::newRow("a device in /dev") << "/dev/ttyUSB0"
                                      << "LCK..ttyUSB0";
    // The /dev/ prefix goes and the slash that remains becomes an underscore, pts/9 giving pts_9,
    // which keeps the lock name a single path component.
    QTest::newRow("a pseudo-terminal, in a folder of /dev") << "/dev/pts/9"
                                                            << "LCK..pts_9";
    QTest::newRow("two folders down") << "/dev/usb/tts/0"
                                      << "LCK..usb_tts_0";
}

void TestPortLockFiles::fileName()
{
    QFETCH(QString, device);
    QFETCH(QString, lockName);
    QCOMPARE(PortLockFiles::fileName(device), lockName);
}

QTEST_APPLESS_MAIN(TestPortLockFiles)
#include "tst_portlockfiles.moc"
