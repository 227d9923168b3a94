// What a reader check prints: the line of each check, the table of the reply times, the
// summary, and the bytes and the command to put a scratch area back by hand. Pure functions,
// no window, no line; the command's quoting is checked by a shell.

#include "checkrun.h"
#include "checktext.h"
#include "metatypes.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

using Verdict = CheckResult::Verdict;
using Device = CommandSet::Device;

// Makes the enum usable as the type of a test column, for addColumn and QFETCH alike. The macro
// has to stand at global scope, hence ahead of the unnamed namespace.
Q_DECLARE_METATYPE(Verdict)

namespace {

// Where every reason starts: after the verdict, the widest suite and the widest check.
constexpr qsizetype kCheckColumn = 14;
// Counted from 0: the check's name starts at column 14, the widest name, "identification", takes
// 14 characters, and two blanks follow, so 14 + 14 + 2 = 30. A longer check name would move this
// column.
constexpr qsizetype kReasonColumn = 30;
// The restore command's words: the program, --portN DEVICE, --port N, --device MEMORY,
// --write-hex FROM BYTES.
constexpr qsizetype kCommandWords = 10;
// Words are counted from 0, the program being word 0 and --portN word 1. An option added ahead of
// the bytes moves these indexes and the word count together.
constexpr qsizetype kDeviceWord = 2;
constexpr qsizetype kBytesWord = 9;
constexpr std::chrono::milliseconds kShellTimeout{5000};

// Fills just the four fields set here; everything else in the CheckResult keeps its default.
CheckResult result(Verdict verdict, const QString &suite, const QString &name,
                   const QString &reason)
{
    CheckResult check;
    check.verdict = verdict;
    check.suite = suite;
    check.name = name;
    check.reason = reason;
    return check;
}

// The words the shell makes of a command line, one a line.
QStringList shellWords(const QString &command)
{
    // printf repeats its format until its arguments run out, so each word the shell makes comes
    // out on a line of its own. The command is pasted in unquoted on purpose: its own quoting is
    // what the shell has to undo. A word with a line break in it would count as two.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + command});
    // waitForFinished gives false on a time-out and on a shell that did not start. The single
    // element returned then makes the caller's word count fail, before it indexes into the list.
    if (!shell.waitForFinished(int(kShellTimeout.count())) || shell.exitCode() != 0)
        return {QStringLiteral("the shell failed")};
    // The output ends with a line break, so the split leaves an empty string after it, which is
    // dropped. A split gives at least one element, even for no output, so there is one to remove.
    QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'));
    words.removeLast();
    return words;
}

} // namespace

// Most tests here come in pairs: the _data function fills a table, and the function of the same
// name runs once for each row. Expected texts are written out in full, blanks included, so a
// change of a column's width shows up here.
class TestCheckText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void resultLine_data();
    void resultLine();
    void everyLineLinesUp();
    void timeTable();
    void summary_data();
    void summary();
    void addressedHex_data();
    void addressedHex();
    void restoreCommand_data();
    void restoreCommand();
};

// QTest runs this once, before the first test. Without it the application name would default to
// the executable's file name, and the commands expected in restoreCommand_data would not match.
void TestCheckText::initTestCase()
{
    // The command to put bytes back names the program as it names itself.
    QCoreApplication::setApplicationName(QStringLiteral("zem-cardtest"));
}

void TestCheckText::resultLine_data()
{
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("pass") << Verdict::Pass << "8bit"
                          << "dump"
                          << "PASS  8bit    dump            256 bytes\n";
    // The row without spare room: "reader" and "identification" fill their columns, so just the
    // two separating blanks are left after each.
    QTest::newRow("fail, the widest suite and check")
        << Verdict::Fail << "reader"
        << "identification"
        << "FAIL  reader  identification  256 bytes\n";
    QTest::newRow("skip") << Verdict::Skip << "16bit"
                          << "restore"
                          << "SKIP  16bit   restore         256 bytes\n";
}

void TestCheckText::resultLine()
{
    QFETCH(Verdict, verdict);
    QFETCH(QString, suite);
    QFETCH(QString, name);
    QFETCH(QString, line);

    QCOMPARE(CheckText::resultLine(result(verdict, suite, name, QStringLiteral("256 bytes"))),
             line);
}

// Tries all 24 pairs of suite and check. No suite or check name contains "why", so its first
// occurrence is the reason itself.
void TestCheckText::everyLineLinesUp()
{
    const QStringList suites{u"reader"_s, u"8bit"_s, u"16bit"_s, u"eeprom"_s};
    const QStringList names{u"open port"_s, u"identification"_s, u"dump"_s,
                            u"read"_s,      u"scratch"_s,        u"restore"_s};
    for (const QString &suite : suites) {
        for (const QString &name : names) {
            const QString line =
                CheckText::resultLine(result(Verdict::Pass, suite, name, QStringLiteral("why")));
            QCOMPARE(line.indexOf(QStringLiteral("why")), kReasonColumn);
            // The blank after the name matters: it shows that the name stands there whole and does
            // not run into the reason.
            QVERIFY2(line.mid(kCheckColumn).startsWith(name + QLatin1Char(' ')), qPrintable(line));
        }
    }
}

void TestCheckText::timeTable()
{
    using Kind = ReplyTimes::Kind;
    using std::chrono::microseconds;
    // Times go in as microseconds and come out as milliseconds with one decimal: 12340 prints as
    // 12.3 and 1120 as 1.1. The three read statuses of 1, 3 and 250 ms give a median of 3.0 and a
    // p95 of 250.0, which is a time that was measured, not one interpolated between 3 and 250.
    ReplyTimes times;
    times.add(Kind::Identify, microseconds(12340));
    times.add(Kind::ReadStatus, microseconds(1000));
    times.add(Kind::ReadStatus, microseconds(3000));
    times.add(Kind::ReadStatus, microseconds(250000));
    times.add(Kind::ReadData, microseconds(1120));
    // A kind with a time-out alone has no figures, but its time-out shows.
    times.addTimeOut(Kind::DumpFirstByte);

    // Compares the whole table at once, the order of the rows and the padding included. A kind
    // that was never added, here the write status, still gets its row, with dashes for the figures
    // and 0 time-outs.
    QCOMPARE(CheckText::timeTable(times),
             u"reply times in ms   count     min  median     p95     max  time-outs\n"
             "identify                1    12.3    12.3    12.3    12.3          0\n"
             "read status             3     1.0     3.0   250.0   250.0          0\n"
             "read data               1     1.1     1.1     1.1     1.1          0\n"
             "write status            0       -       -       -       -          0\n"
             "dump first byte         0       -       -       -       -          1\n"_s);
}

void TestCheckText::summary_data()
{
    QTest::addColumn<QList<Verdict>>("verdicts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QList<Verdict>() << "0 checks: 0 passed, 0 failed, 0 skipped\n";
    QTest::newRow("all passed") << QList<Verdict>{Verdict::Pass, Verdict::Pass}
                                << "2 checks: 2 passed, 0 failed, 0 skipped\n";
    // The verdicts are mixed and their counts all differ (1, 2 and 3), so two counts that were
    // swapped would show.
    QTest::newRow("of each") << QList<Verdict>{Verdict::Skip, Verdict::Pass, Verdict::Fail,
                                               Verdict::Skip, Verdict::Fail, Verdict::Skip}
                             << "6 checks: 1 passed, 2 failed, 3 skipped\n";
}

void TestCheckText::summary()
{
    QFETCH(QList<Verdict>, verdicts);
    QFETCH(QString, expected);

    // Just the verdicts differ between these results: suite, name and the empty reason are fixed,
    // as the summary is expected to depend on the counts alone.
    QList<CheckResult> results;
    for (const Verdict verdict : verdicts)
        results.append(result(verdict, QStringLiteral("8bit"), QStringLiteral("read"), {}));
    QCOMPARE(CheckText::summary(results), expected);
}

void TestCheckText::addressedHex_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // The length is given because the data starts with a zero byte: taken as a C string it would
    // be empty. The bytes include tab, line feed and carriage return, which must come out as hex
    // and not break the line.
    const QByteArray sixteen("\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f", 16);
    QTest::newRow("one byte") << 0 << QByteArray("A") << "  0: 41\n";
    QTest::newRow("a whole line, the line enders as hex")
        << 100 << sixteen << "  100: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    // Sixteen bytes fill a line, so the seventeenth goes to address 95 + 16 = 111. That address
    // has three digits, so 95 gets one more blank in front to keep the colons in line.
    QTest::newRow("a second line, its address as wide as the widest")
        << 95 << sixteen + QByteArray("\xff")
        << "   95: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
           "  111: FF\n";
    // Exactly 32 bytes make two lines and no empty third one. The width again follows the last
    // address, 16, so 0 is padded to two places.
    QTest::newRow("two whole lines") << 0 << sixteen + sixteen
                                     << "   0: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                                        "  16: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
}

void TestCheckText::addressedHex()
{
    QFETCH(int, from);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QCOMPARE(CheckRun::addressedHex(from, bytes), expected);
}

void TestCheckText::restoreCommand_data()
{
    QTest::addColumn<CommPort>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<Device>("memory");
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("command");

    // A zero byte, both line enders and 0xFF: bytes that could not be typed as plain text. The
    // explicit length keeps the leading zero byte from ending the data.
    const QByteArray bytes("\x00\r\n\xff", 4);
    QTest::newRow("a plain path") << CommPort::One << "/dev/ttyUSB0" << Device::Card16 << 300
                                  << bytes
                                  << "zem-cardtest --port1 /dev/ttyUSB0 --port 1 --device 16bit "
                                     "--write-hex 300 '00 0D 0A FF'";
    // A single byte has no blank in its hex, so 41 stands without quotes, unlike the four bytes of
    // the other rows.
    QTest::newRow("port 2, one byte")
        << CommPort::Two << "/dev/ttyS1" << Device::IntEprom << 1000 << QByteArray("A")
        << "zem-cardtest --port2 /dev/ttyS1 --port 2 --device eeprom "
           "--write-hex 1000 41";
    QTest::newRow("a path with a space")
        << CommPort::One << "/dev/serial/by-id/usb-Card Reader-if00" << Device::Card8 << 7 << bytes
        << "zem-cardtest --port1 '/dev/serial/by-id/usb-Card Reader-if00' --port 1 --device 8bit "
           "--write-hex 7 '00 0D 0A FF'";
    // Within single quotes the shell has no escape for a single quote. The quoting therefore
    // closes, adds an escaped quote and opens again; in the C++ literal that backslash is doubled.
    QTest::newRow("a path with a quote")
        << CommPort::One << "/tmp/reader's port" << Device::Card8 << 7 << bytes
        << "zem-cardtest --port1 '/tmp/reader'\\''s port' --port 1 --device 8bit --write-hex 7 "
           "'00 0D 0A FF'";
    // Single quotes keep both $HOME and the asterisk as they are; double quotes would still expand
    // the variable.
    QTest::newRow("a path the shell would expand")
        << CommPort::One << "/tmp/$HOME*" << Device::Card8 << 7 << bytes
        << "zem-cardtest --port1 '/tmp/$HOME*' --port 1 --device 8bit --write-hex 7 "
           "'00 0D 0A FF'";
}

void TestCheckText::restoreCommand()
{
    QFETCH(CommPort, port);
    QFETCH(QString, device);
    QFETCH(Device, memory);
    QFETCH(int, from);
    QFETCH(QByteArray, original);
    QFETCH(QString, command);

    // The text is compared first, then the shell takes it apart. The second step would catch an
    // expected text that is itself quoted wrongly.
    const QString made = CheckRun::restoreCommand(port, device, {memory, from, original});
    QCOMPARE(made, command);
    // The shell gives the program the device and the bytes as they were.
    const QStringList words = shellWords(made);
    QCOMPARE(words.size(), kCommandWords);
    QCOMPARE(words.at(kDeviceWord), device);
    // toHex gives lower-case digits and the command has upper-case ones, hence toUpper. The bytes
    // must arrive as one word, blanks and all.
    QCOMPARE(words.at(kBytesWord), QString::fromLatin1(original.toHex(' ').toUpper()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCheckText)
#include "tst_checktext.moc"
