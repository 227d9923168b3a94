// The command set's pure functions, table by table: no window, no line, no emulator.

#include "commandset.h"
#include "memoryfile.h"
#include "metatypes.h"
#include "operatortexts.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using Access = CommandSet::Access;
using Device = CommandSet::Device;

namespace {

// The bytes of a literal, embedded NULs included (the literal's own terminator left out).
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so "V\r" has N = 3 and gives two bytes. The explicit
    // length also carries a NUL inside the text through: built from a plain char pointer,
    // "y0005\0\r" would end after the five characters before the NUL.
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

// Stands for "no message": the operation goes on, or a dump is shown as data. No reader
// message reads like this, so a missing message and a wrong one both show in a failure.
const QString kGoesOn = QStringLiteral("<no message>");

// Turns an optional message into plain text, so that QCOMPARE can compare it and print both sides
// when they differ. A message that is present but empty stays an empty string and so still differs
// from no message at all.
QString shown(const std::optional<QString> &message)
{
    return message ? *message : kGoesOn;
}

// The test's own labels, so a failing order reads as memories rather than numbers.
QString label(Device device)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // enumerator added later. A value outside the three cases falls through to the last return and
    // gets a text that matches none of the expected labels.
    switch (device) {
    case Device::Card8:
        return QStringLiteral("8-bit card");
    case Device::Card16:
        return QStringLiteral("16-bit card");
    case Device::IntEprom:
        return QStringLiteral("internal memory");
    }
    return QStringLiteral("unknown device");
}

// Keeps the order and any duplicates of the vector, so comparing the result with an expected list
// checks both.
QStringList labels(const std::vector<Device> &devices)
{
    QStringList all;
    for (const Device device : devices)
        all << label(device);
    return all;
}

// These are filled through label() itself, so expected and actual values come from the same
// function and a reworded label cannot make the tests fail. They are built before main() runs,
// which works because label() depends on nothing but its own literals.
const QString kCard8 = label(Device::Card8);
const QString kCard16 = label(Device::Card16);
const QString kIntEprom = label(Device::IntEprom);

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order of declaration. A
// slot with a partner named with _data runs once per row that the partner adds, and one without
// runs once. The class holds no data of its own, so no test depends on what another left behind.
class TestCommandSet : public QObject
{
    Q_OBJECT

private slots:
    void letters_data();
    void letters();
    void everyMemoryHasItsOwnLetters();
    void testOrder_data();
    void testOrder();
    void names_data();
    void names();
    void aliases_data();
    void aliases();
    void memoryFileNames();
    void unknownNames_data();
    void unknownNames();

    void identifyCommand();
    void writeCommand_data();
    void writeCommand();
    void readCommand_data();
    void readCommand();
    void dumpCommand_data();
    void dumpCommand();
    void formatAddress_data();
    void formatAddress();
    void highestAddress_data();
    void highestAddress();
    void rangeError_data();
    void rangeError();

    void trimSpaces_data();
    void trimSpaces();
    void writeStartAddress_data();
    void writeStartAddress();
    void readStartAddress_data();
    void readStartAddress();

    void statusMeanings_data();
    void statusMeanings();
    void strictStatuses_data();
    void strictStatuses();

    void characterFitsOnLine_data();
    void characterFitsOnLine();
    void textFitsOnLine_data();
    void textFitsOnLine();
};

void TestCommandSet::letters_data()
{
    // Each column's name and type must match the QFETCH of the same name in letters(), and every
    // row must stream its values in the order of the columns. Qt Test checks both only at run
    // time. The same holds for each pair of slots below.
    QTest::addColumn<Access>("access");
    QTest::addColumn<Device>("device");
    QTest::addColumn<char>("letter");

    QTest::newRow("write 8-bit card") << Access::Write << Device::Card8 << 'y';
    QTest::newRow("read 8-bit card") << Access::Read << Device::Card8 << 'x';
    QTest::newRow("dump 8-bit card") << Access::Dump << Device::Card8 << '-';
    QTest::newRow("write 16-bit card") << Access::Write << Device::Card16 << 'w';
    QTest::newRow("read 16-bit card") << Access::Read << Device::Card16 << 'r';
    QTest::newRow("dump 16-bit card") << Access::Dump << Device::Card16 << '=';
    QTest::newRow("write internal memory") << Access::Write << Device::IntEprom << 'W';
    QTest::newRow("read internal memory") << Access::Read << Device::IntEprom << 'R';
    QTest::newRow("dump internal memory") << Access::Dump << Device::IntEprom << '+';
}

void TestCommandSet::letters()
{
    QFETCH(Access, access);
    QFETCH(Device, device);
    QFETCH(char, letter);

    // Looks the letter up from both keys at once, so the nine rows cover each access with each
    // memory.
    QCOMPARE(CommandSet::reader().letter(access, device), letter);
}

// A letter shared by two memories or two accesses, or the identify letter reused, would send a
// command to the wrong place; so would a memory missing from the table or listed twice.
void TestCommandSet::everyMemoryHasItsOwnLetters()
{
    const CommandSet &reader = CommandSet::reader();
    QStringList listed;
    // Starts with the letter of the identify command, which belongs to no memory, so a memory that
    // used 'V' fails the check below just as a repeated letter does.
    QSet<char> letters{'V'};
    for (const CommandSet::DeviceEntry &entry : reader.devices()) {
        const QString memory = label(entry.device);
        // QVERIFY2 and QCOMPARE return from the test function when they fail, so the first
        // duplicate ends the walk and its label is the message.
        QVERIFY2(!listed.contains(memory), qPrintable(memory));
        listed << memory;
        // Looks the entry up again by its own device, which shows that entry() and devices() agree
        // on which entry belongs to which memory.
        QCOMPARE(label(reader.entry(entry.device).device), memory);
        for (const char letter : entry.letters) {
            QVERIFY2(
                !letters.contains(letter),
                qPrintable(
                    QStringLiteral("%1 uses '%2' again").arg(memory, QChar::fromLatin1(letter))));
            // One set serves all the memories, so a letter must be unique over the whole table and
            // not just within its own entry. Case counts: 'w' and 'W' are two different letters
            // here.
            letters.insert(letter);
        }
    }
    // Both lists are sorted because the order of devices() is not at issue here, only which
    // memories it holds. As duplicates were ruled out above, equal lists mean that each of the
    // three memories is there exactly once.
    listed.sort();
    QStringList expected{kCard8, kCard16, kIntEprom};
    expected.sort();
    QCOMPARE(listed, expected);
}

void TestCommandSet::testOrder_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("order");

    // Writes and reads go through the cards first and the internal memory last, while a dump
    // begins with the internal memory. The order therefore depends on the access and cannot be
    // taken from one fixed list.
    QTest::newRow("write") << Access::Write << QStringList{kCard8, kCard16, kIntEprom};
    QTest::newRow("read") << Access::Read << QStringList{kCard8, kCard16, kIntEprom};
    QTest::newRow("dump") << Access::Dump << QStringList{kIntEprom, kCard8, kCard16};
}

void TestCommandSet::testOrder()
{
    QFETCH(Access, access);
    QFETCH(QStringList, order);

    QCOMPARE(labels(CommandSet::reader().testOrder(access)), order);
}

void TestCommandSet::names_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QString>("name");

    QTest::newRow("8-bit card") << Device::Card8 << QStringLiteral("8bit");
    QTest::newRow("16-bit card") << Device::Card16 << QStringLiteral("16bit");
    QTest::newRow("internal memory") << Device::IntEprom << QStringLiteral("eeprom");
}

void TestCommandSet::names()
{
    QFETCH(Device, device);
    QFETCH(QString, name);

    const CommandSet &reader = CommandSet::reader();
    QCOMPARE(reader.name(device), name);
    // Must come before constFirst(), which may not be called on an empty list. As the check
    // returns on failure, the next line is reached only with at least one name.
    QVERIFY(!reader.names(device).isEmpty());
    // Ties name() to names(): the single name is the first of the list, so reordering the list
    // changes the name shown for the memory.
    QCOMPARE(reader.names(device).constFirst(), name);
    // Every name a memory goes by leads back to that memory and no other.
    for (const QString &other : reader.names(device)) {
        const std::optional<Device> named = reader.deviceNamed(other);
        // Guards the dereference below: an optional without a value must not be read with *, and
        // this check leaves the test first.
        QVERIFY2(named.has_value(), qPrintable(other));
        QCOMPARE(label(*named), label(device));
    }
}

void TestCommandSet::aliases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Device>("device");

    // The names an operator tries, and the emulator's memory file uses, for each memory.
    QTest::newRow("card8") << QStringLiteral("card8") << Device::Card8;
    QTest::newRow("card16") << QStringLiteral("card16") << Device::Card16;
    QTest::newRow("eprom") << QStringLiteral("eprom") << Device::IntEprom;
    QTest::newRow("internal") << QStringLiteral("internal") << Device::IntEprom;
}

void TestCommandSet::aliases()
{
    QFETCH(QString, name);
    QFETCH(Device, device);

    // Goes from the name to the memory, the opposite direction to names(), where the names are
    // taken from the table itself. Here they are spelled out, so an alias dropped from the table
    // is noticed.
    const std::optional<Device> named = CommandSet::reader().deviceNamed(name);
    QVERIFY2(named.has_value(), qPrintable(name));
    QCOMPARE(label(*named), label(device));
    // An alias is never the name the help and the errors list first.
    QVERIFY(CommandSet::reader().name(device) != name);
}

void TestCommandSet::memoryFileNames()
{
    // The memory file names the memories in the emulator's order: 8-bit card, 16-bit card,
    // internal memory. Each of those names is one the command line takes for that memory.
    MemoryFile::Contents contents;
    // The default-constructed contents are enough, because only the section names matter here.
    // Working from the formatter's real output keeps the names in the file and those deviceNamed()
    // accepts from drifting apart.
    const QStringList lines =
        QString::fromStdString(MemoryFile::format(contents)).split(QLatin1Char('\n'));
    // A section header is a whole line made of a lower-case name, one space and a decimal number:
    // "card8 256" would match and yield "card8". Lines of any other form are passed over.
    const QRegularExpression header(QStringLiteral("^([a-z0-9]+) [0-9]+$"));
    QStringList sections;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch())
            sections << match.captured(1);
    }
    const QStringList expected{kCard8, kCard16, kIntEprom};
    // The counts are compared before the loop because expected.at(i) is indexed by the position in
    // sections, and a surplus section would run past its end. It also keeps a file with no header
    // at all from passing with a loop that never runs.
    QCOMPARE(sections.size(), expected.size());
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const std::optional<Device> named = CommandSet::reader().deviceNamed(sections.at(i));
        QVERIFY2(named.has_value(), qPrintable(sections.at(i)));
        // Compares by position, so this fails if the sections change places, even when every name
        // is known.
        QCOMPARE(label(*named), expected.at(i));
    }
}

void TestCommandSet::unknownNames_data()
{
    QTest::addColumn<QString>("name");

    // The lookup is exact: case, spaces and fragments all count, and nothing is trimmed or folded.
    // The rows stay close to real names, such as "8BIT" beside "8bit" and "card 8" beside "card8",
    // as these are what a more lenient comparison would let through.
    QTest::newRow("empty") << QString();
    QTest::newRow("8BIT in capitals") << QStringLiteral("8BIT");
    QTest::newRow("16Bit mixed case") << QStringLiteral("16Bit");
    QTest::newRow("EEPROM in capitals") << QStringLiteral("EEPROM");
    QTest::newRow("Eeprom capitalised") << QStringLiteral("Eeprom");
    QTest::newRow("label on screen") << QStringLiteral("8 Bit Card");
    QTest::newRow("8 bit with a space") << QStringLiteral("8 bit");
    QTest::newRow("space before") << QStringLiteral(" 8bit");
    QTest::newRow("space after") << QStringLiteral("eeprom ");
    QTest::newRow("two names in one") << QStringLiteral("8bit 16bit");
    QTest::newRow("prefix of a name") << QStringLiteral("8");
    QTest::newRow("inside a name") << QStringLiteral("bit");
    QTest::newRow("EPROM in capitals") << QStringLiteral("EPROM");
    QTest::newRow("card8 with a space") << QStringLiteral("card 8");
    QTest::newRow("card32") << QStringLiteral("card32");
    QTest::newRow("32bit") << QStringLiteral("32bit");
}

void TestCommandSet::unknownNames()
{
    QFETCH(QString, name);

    const std::optional<Device> named = CommandSet::reader().deviceNamed(name);
    // The message may be built even when the check passes, so it must cope with an empty optional,
    // which is the expected case. When the check fails it names the memory that was wrongly found.
    QVERIFY2(!named.has_value(), qPrintable(named ? label(*named) : QString()));
}

void TestCommandSet::identifyCommand()
{
    // The whole command is two bytes, the letter and a carriage return, with no address or data
    // between them.
    QCOMPARE(CommandSet::identifyCommand(), bytes("V\r"));
}

void TestCommandSet::writeCommand_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("address");
    QTest::addColumn<uchar>("data");
    QTest::addColumn<QByteArray>("command");

    // A write is the letter, the address in at least four digits, the data byte as it is and a
    // carriage return. For 'y', 5 and 'A' that makes the seven bytes "y0005A\r".
    QTest::newRow("8-bit card, A to 5") << 'y' << 5 << uchar('A') << bytes("y0005A\r");
    QTest::newRow("8-bit card, B to 6") << 'y' << 6 << uchar('B') << bytes("y0006B\r");
    QTest::newRow("16-bit card, address 0") << 'w' << 0 << uchar('z') << bytes("w0000z\r");
    QTest::newRow("internal memory, address 999") << 'W' << 999 << uchar('Q') << bytes("W0999Q\r");
    QTest::newRow("three-digit address") << 'y' << 123 << uchar('a') << bytes("y0123a\r");
    // The data follows the address with no separator, so address 12 with the character '7' reads
    // "00127". Without the padding to four digits, the end of the address could not be told from
    // the data.
    QTest::newRow("data is a digit") << 'y' << 12 << uchar('7') << bytes("y00127\r");
    QTest::newRow("data is a space") << 'y' << 5 << uchar(' ') << bytes("y0005 \r");
    // The data byte is not escaped, so it is followed by the closing carriage return even when it
    // is one itself, and the command then ends in two.
    QTest::newRow("data is a carriage return") << 'y' << 5 << uchar('\r') << bytes("y0005\r\r");
    // Bytes that text functions handle differently must pass unchanged: 0x00 would end a C string,
    // and 0x80 and above are negative where char is signed and take two bytes in UTF-8. That is
    // also why the data column is uchar.
    QTest::newRow("data is 0x00") << 'y' << 5 << uchar(0x00) << bytes("y0005\0\r");
    QTest::newRow("data is 0xFF") << 'y' << 5 << uchar(0xFF) << bytes("y0005\xFF\r");
    QTest::newRow("data is 0x80") << 'w' << 7 << uchar(0x80) << bytes("w0007\x80\r");
    QTest::newRow("four-digit address") << 'y' << 1000 << uchar('A') << bytes("y1000A\r");
    // The fifth digit is kept and makes the command eight bytes long instead of seven. The letter
    // is that of the 8-bit card, whose highest address is 255, so writeCommand() only builds the
    // bytes and does not check the range; rangeError() is what knows the limits.
    QTest::newRow("five-digit address") << 'y' << 10000 << uchar('A') << bytes("y10000A\r");
    QTest::newRow("highest address") << 'W' << 32767 << uchar('A') << bytes("W32767A\r");
}

void TestCommandSet::writeCommand()
{
    QFETCH(char, letter);
    QFETCH(int, address);
    QFETCH(uchar, data);
    QFETCH(QByteArray, command);

    QCOMPARE(CommandSet::writeCommand(letter, address, data), command);
}

void TestCommandSet::readCommand_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("command");

    // A read has the same letter and padded address as a write but no data byte, so address 12
    // gives the six bytes "x0012\r".
    QTest::newRow("8-bit card, 12") << 'x' << 12 << bytes("x0012\r");
    QTest::newRow("8-bit card, 21") << 'x' << 21 << bytes("x0021\r");
    QTest::newRow("16-bit card, address 0") << 'r' << 0 << bytes("r0000\r");
    QTest::newRow("internal memory, 5") << 'R' << 5 << bytes("R0005\r");
    QTest::newRow("three-digit address") << 'x' << 123 << bytes("x0123\r");
    QTest::newRow("four-digit address") << 'x' << 9999 << bytes("x9999\r");
    QTest::newRow("five-digit address") << 'r' << 10000 << bytes("r10000\r");
    // A read of ten bytes may start no higher than 32758, as readStartAddress() has it, and its
    // last byte is then at 32758 + 9 = 32767.
    QTest::newRow("last address of the highest read") << 'R' << 32767 << bytes("R32767\r");
}

void TestCommandSet::readCommand()
{
    QFETCH(char, letter);
    QFETCH(int, address);
    QFETCH(QByteArray, command);

    QCOMPARE(CommandSet::readCommand(letter, address), command);
}

void TestCommandSet::dumpCommand_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("command");

    // A dump takes no address: the letter alone selects the memory, and the command is always two
    // bytes long.
    QTest::newRow("8-bit card") << '-' << bytes("-\r");
    QTest::newRow("16-bit card") << '=' << bytes("=\r");
    QTest::newRow("internal memory") << '+' << bytes("+\r");
}

void TestCommandSet::dumpCommand()
{
    QFETCH(char, letter);
    QFETCH(QByteArray, command);

    QCOMPARE(CommandSet::dumpCommand(letter), command);
}

void TestCommandSet::formatAddress_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("text");

    // Four digits are the least width and not the most: shorter numbers are filled with zeros on
    // the left, longer ones are never cut. Cutting 10000 to four digits would address a different
    // byte.
    QTest::newRow("0") << 0 << QByteArray("0000");
    QTest::newRow("5") << 5 << QByteArray("0005");
    QTest::newRow("12") << 12 << QByteArray("0012");
    QTest::newRow("99") << 99 << QByteArray("0099");
    QTest::newRow("123") << 123 << QByteArray("0123");
    QTest::newRow("999") << 999 << QByteArray("0999");
    QTest::newRow("1000") << 1000 << QByteArray("1000");
    QTest::newRow("9999") << 9999 << QByteArray("9999");
    QTest::newRow("10000 keeps five digits") << 10000 << QByteArray("10000");
    QTest::newRow("32767 keeps five digits") << 32767 << QByteArray("32767");
}

void TestCommandSet::formatAddress()
{
    QFETCH(int, address);
    QFETCH(QByteArray, text);

    QCOMPARE(CommandSet::formatAddress(address), text);
}

void TestCommandSet::highestAddress_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("highest");

    // These are last addresses, not sizes: 255 is the last of 256 bytes, and 32767 the last of
    // 32768. Code that needs a size has to add one.
    QTest::newRow("8-bit card, its size") << Device::Card8 << 255;
    QTest::newRow("16-bit card, the address counter") << Device::Card16 << 32767;
    QTest::newRow("internal memory, the address counter") << Device::IntEprom << 32767;
}

void TestCommandSet::highestAddress()
{
    QFETCH(Device, device);
    QFETCH(int, highest);

    QCOMPARE(CommandSet::reader().highestAddress(device), highest);
}

void TestCommandSet::rangeError_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("error");

    // A null string stands for "no error". It equals any empty string in a QString comparison,
    // which is what lets the value_or() in rangeError() match it.
    const QString fine;
    // The last byte touched is from + length - 1, here 0 + 256 - 1 = 255, which is just the last
    // address and so allowed.
    QTest::newRow("8-bit card, whole") << Device::Card8 << 0 << 256 << fine;
    QTest::newRow("8-bit card, the last byte alone") << Device::Card8 << 255 << 1 << fine;
    QTest::newRow("8-bit card, one too many")
        << Device::Card8 << 1 << 256
        << QStringLiteral("256 bytes from address 1 go beyond the 8bit memory's last address, "
                          "255");
    // When the start itself is out of range, the message speaks of the address alone and leaves
    // the length out. The row above starts inside the memory and ends at 1 + 256 - 1 = 256, so its
    // message gives both numbers.
    QTest::newRow("8-bit card, address beyond")
        << Device::Card8 << 256 << 1
        << QStringLiteral("the address 256 is beyond the 8bit memory's last address, 255");
    // 32000 + 768 - 1 = 32767 is the last address, so one byte more, as in the next row, is
    // refused.
    QTest::newRow("16-bit card, up to the last address") << Device::Card16 << 32000 << 768 << fine;
    QTest::newRow("16-bit card, past the last address")
        << Device::Card16 << 32000 << 769
        << QStringLiteral("769 bytes from address 32000 go beyond the 16bit memory's last "
                          "address, 32767");
    QTest::newRow("internal memory, whole address range") << Device::IntEprom << 0 << 32768 << fine;
    // A length of zero is an error and not a range that trivially fits, even though address 0
    // itself is valid.
    QTest::newRow("empty") << Device::IntEprom << 0 << 0 << QStringLiteral("the range is empty");
    // A negative address gets the same wording as one that is too high, so one message covers both
    // ends of the range.
    QTest::newRow("negative address")
        << Device::Card16 << -1 << 1
        << QStringLiteral("the address -1 is beyond the 16bit memory's last address, 32767");
}

// What a range may cover is the memory's, whatever covers it: an image, a scratch area.
void TestCommandSet::rangeError()
{
    QFETCH(Device, device);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, error);

    // An empty optional and a present but empty message look the same after value_or(), so this
    // line checks the wording of errors and not whether the optional itself is set.
    QCOMPARE(CommandSet::reader().rangeError(device, from, length).value_or(QString()), error);
}

void TestCommandSet::trimSpaces_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("nothing to trim") << QStringLiteral("12") << QStringLiteral("12");
    QTest::newRow("spaces around") << QStringLiteral("  12   ") << QStringLiteral("12");
    QTest::newRow("space before only") << QStringLiteral(" 12") << QStringLiteral("12");
    QTest::newRow("space after only") << QStringLiteral("12 ") << QStringLiteral("12");
    QTest::newRow("empty") << QString() << QString();
    // The expected value is a null string, but QString treats null and empty as equal, so either
    // result passes.
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    QTest::newRow("inner space stays") << QStringLiteral(" 1 2 ") << QStringLiteral("1 2");
    // Only the plain space U+0020 is removed. QString::trimmed() could not take the place of this
    // function, because it also strips tabs, line ends, no-break spaces and the wide Unicode
    // spaces that the rows below expect to stay.
    QTest::newRow("tabs stay") << QStringLiteral("\t12\t") << QStringLiteral("\t12\t");
    // Trimming stops at the first character from each end that is not a space. From the right one
    // space goes and the tab stops it, so the space before that tab stays: "\t12 \t".
    QTest::newRow("tab behind spaces stays")
        << QStringLiteral("  \t12 \t ") << QStringLiteral("\t12 \t");
    QTest::newRow("no-break spaces stay")
        << QStringLiteral("\u00A012\u00A0") << QStringLiteral("\u00A012\u00A0");
    QTest::newRow("no-break space inside spaces")
        << QStringLiteral(" \u00A012 ") << QStringLiteral("\u00A012");
    QTest::newRow("newline stays") << QStringLiteral("12\n") << QStringLiteral("12\n");
    QTest::newRow("carriage return stays") << QStringLiteral(" 12\r ") << QStringLiteral("12\r");
    QTest::newRow("carriage return alone inside spaces")
        << QStringLiteral(" \r ") << QStringLiteral("\r");
    QTest::newRow("em space stays") << QStringLiteral("\u200312") << QStringLiteral("\u200312");
    QTest::newRow("ideographic space stays")
        << QStringLiteral("12\u3000") << QStringLiteral("12\u3000");
    QTest::newRow("ideographic space before stays")
        << QStringLiteral("\u300012 ") << QStringLiteral("\u300012");
    QTest::newRow("letters kept as they are") << QStringLiteral(" abc ") << QStringLiteral("abc");
}

void TestCommandSet::trimSpaces()
{
    QFETCH(QString, typed);
    QFETCH(QString, trimmed);

    QCOMPARE(CommandSet::trimSpaces(typed), trimmed);
}

namespace {

// Rows shared by both start addresses: none of these is a whole number of digits.
void addNoNumberRows()
{
    // Each row streams a text, false and 0, so the caller must have declared the columns typed,
    // accepted and address, in that order, before calling this. The 0 only fills the column: the
    // tests compare the address for accepted rows alone.
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("minus sign") << QStringLiteral("-1") << false << 0;
    QTest::newRow("minus zero") << QStringLiteral("-0") << false << 0;
    QTest::newRow("plus sign") << QStringLiteral("+5") << false << 0;
    QTest::newRow("fraction") << QStringLiteral("1.5") << false << 0;
    QTest::newRow("trailing point") << QStringLiteral("5.") << false << 0;
    QTest::newRow("decimal comma") << QStringLiteral("1,5") << false << 0;
    // Forms that a general number parser may take, such as an exponent, a hex prefix or a sign,
    // are refused, even where the value would be a whole number in range: "1e2" would be 100 and
    // "+5" would be 5.
    QTest::newRow("exponent") << QStringLiteral("1e2") << false << 0;
    QTest::newRow("hex") << QStringLiteral("0x1") << false << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0;
    QTest::newRow("digit then letter") << QStringLiteral("12a") << false << 0;
    QTest::newRow("inner space") << QStringLiteral("1 2") << false << 0;
    QTest::newRow("tab before") << QStringLiteral("\t5") << false << 0;
    QTest::newRow("no-break space after") << QStringLiteral("5\u00A0") << false << 0;
    // QChar::isDigit() is true for this character and for the fullwidth five below, so a check
    // built on it would let them through. Only the characters '0' to '9' count as digits.
    QTest::newRow("Arabic-Indic five") << QStringLiteral("\u0665") << false << 0;
    QTest::newRow("fullwidth five") << QStringLiteral("\uFF15") << false << 0;
    QTest::newRow("superscript two") << QStringLiteral("\u00B2") << false << 0;
}

} // namespace

void TestCommandSet::writeStartAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("address");

    QTest::newRow("0") << QStringLiteral("0") << true << 0;
    QTest::newRow("5") << QStringLiteral("5") << true << 5;
    QTest::newRow("42") << QStringLiteral("42") << true << 42;
    // The highest write start is 999, although writeCommand() can format larger addresses.
    QTest::newRow("999, the highest") << QStringLiteral("999") << true << 999;
    QTest::newRow("leading zeros within three digits") << QStringLiteral("007") << true << 7;
    QTest::newRow("000") << QStringLiteral("000") << true << 0;
    QTest::newRow("1000, too large") << QStringLiteral("1000") << false << 0;
    // The limit is on the number of characters as well as on the value: "0999" and "0000" would be
    // in range as numbers but have four digits, while "007" has three and is taken as 7.
    QTest::newRow("four digits with a leading zero") << QStringLiteral("0999") << false << 0;
    QTest::newRow("four zeros") << QStringLiteral("0000") << false << 0;
    QTest::newRow("far too large") << QStringLiteral("99999999999") << false << 0;
    addNoNumberRows();
}

void TestCommandSet::writeStartAddress()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, address);

    const std::optional<int> start = CommandSet::writeStartAddress(typed);
    // Comparing has_value() first makes the dereference below valid: if an accepted row came back
    // empty, the test would already have returned here.
    QCOMPARE(start.has_value(), accepted);
    if (accepted)
        QCOMPARE(*start, address);
}

void TestCommandSet::readStartAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("address");

    QTest::newRow("0") << QStringLiteral("0") << true << 0;
    QTest::newRow("12") << QStringLiteral("12") << true << 12;
    QTest::newRow("1000, above a write start") << QStringLiteral("1000") << true << 1000;
    // The limit comes from the end of the read: ten bytes from 32758 end at 32767, the highest
    // address. From 32759 the tenth would be at 32768, so that start is refused although it is
    // itself a valid address.
    QTest::newRow("32758, the last ten fit") << QStringLiteral("32758") << true << 32758;
    QTest::newRow("32759, the tenth overflows") << QStringLiteral("32759") << false << 0;
    QTest::newRow("32767") << QStringLiteral("32767") << false << 0;
    QTest::newRow("32768") << QStringLiteral("32768") << false << 0;
    // Values that wrap round to a valid address must be refused: 65548 - 65536 = 12, and in the
    // next row 4294967308 - 4294967296 = 12. Narrowing the number before checking its range would
    // accept both as 12.
    QTest::newRow("65548, 12 in 16 bits") << QStringLiteral("65548") << false << 0;
    QTest::newRow("4294967308, 12 in 32 bits") << QStringLiteral("4294967308") << false << 0;
    // Twenty nines are more than even an unsigned 64-bit integer can hold, so the conversion
    // itself has to cope with overflow.
    QTest::newRow("twenty nines") << QStringLiteral("99999999999999999999") << false << 0;
    QTest::newRow("leading zeros") << QStringLiteral("0012") << true << 12;
    // Leading zeros do not count here, unlike in a write start: twelve digits are accepted because
    // the value is 12. A limit on the length of the text would therefore be wrong for reads.
    QTest::newRow("many leading zeros") << QStringLiteral("000000000012") << true << 12;
    QTest::newRow("leading zeros before the highest")
        << QStringLiteral("0000032758") << true << 32758;
    QTest::newRow("leading zeros before too large") << QStringLiteral("00032759") << false << 0;
    QTest::newRow("zeros only") << QStringLiteral("00000") << true << 0;
    addNoNumberRows();
}

void TestCommandSet::readStartAddress()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, address);

    const std::optional<int> start = CommandSet::readStartAddress(typed);
    QCOMPARE(start.has_value(), accepted);
    if (accepted)
        QCOMPARE(*start, address);
}

void TestCommandSet::statusMeanings_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("afterWrite");
    QTest::addColumn<QString>("afterRead");
    QTest::addColumn<QString>("afterSilentDump");

    const QString writeError = OperatorTexts::kWriteError;
    const QString noCard = OperatorTexts::kNoCard;
    const QString cardError = OperatorTexts::kCardErrorStatus;
    const QString readerError = OperatorTexts::kReaderError;

    // The three expected columns belong to afterWriteStatus(), afterReadStatus() and
    // afterSilentDump(), which may read the same byte differently. kGoesOn in a column means that
    // the function returns no message for that reply.
    QTest::newRow("0x05 good") << bytes("\x05") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("0x02 write failed") << bytes("\x02") << writeError << kGoesOn << kGoesOn;
    // The same byte has three outcomes: a write goes on, a read reports a card error, and a dump
    // that brought no data reports a reader error. This is why the three functions cannot share
    // one table of codes.
    QTest::newRow("0x01 card error") << bytes("\x01") << kGoesOn << cardError << readerError;
    QTest::newRow("0x06 no card") << bytes("\x06") << noCard << noCard << noCard;
    QTest::newRow("question mark") << bytes("?") << kGoesOn << kGoesOn << kGoesOn;
    // This is one byte of value zero, not an empty reply. QByteArray("\0") would be empty and
    // would repeat the row for "empty", where a silent dump gives an error instead of going on.
    QTest::newRow("0x00") << bytes("\0") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("0x03") << bytes("\x03") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("0x07") << bytes("\x07") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("0xFF") << bytes("\xFF") << kGoesOn << kGoesOn << kGoesOn;
    // All eight bits are compared: masking off the top bit would turn 0x86 into 0x06 and report
    // that there is no card.
    QTest::newRow("0x86, 0x06 with the top bit") << bytes("\x86") << kGoesOn << kGoesOn << kGoesOn;
    // The codes are control characters, not the digits that name them.
    QTest::newRow("digit 1") << bytes("1") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("digit 2") << bytes("2") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("digit 6") << bytes("6") << kGoesOn << kGoesOn << kGoesOn;
    // Nothing at all is an error only after a silent dump. The null array here and the empty one
    // in the next row must give the same result, so the functions may not tell them apart.
    QTest::newRow("empty") << QByteArray() << kGoesOn << kGoesOn << readerError;
    QTest::newRow("empty, not null") << QByteArray("") << kGoesOn << kGoesOn << readerError;
    // The letter is added separately because a hex escape takes in every hex digit that follows:
    // "\x06A" would be the single character 0x6A.
    QTest::newRow("0x06 then a letter") << bytes("\x06") + 'A' << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("a letter then 0x06") << bytes("A\x06") << kGoesOn << kGoesOn << kGoesOn;
    // A code counts only when it is the whole reply. Two bytes are not a status, even when both
    // are the same error code, so a check of the first or last byte alone would fail these rows.
    QTest::newRow("0x01 twice") << bytes("\x01\x01") << kGoesOn << kGoesOn << kGoesOn;
    QTest::newRow("0x02 twice") << bytes("\x02\x02") << kGoesOn << kGoesOn << kGoesOn;
}

void TestCommandSet::statusMeanings()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, afterWrite);
    QFETCH(QString, afterRead);
    QFETCH(QString, afterSilentDump);

    QCOMPARE(shown(CommandSet::afterWriteStatus(reply)), afterWrite);
    QCOMPARE(shown(CommandSet::afterReadStatus(reply)), afterRead);
    QCOMPARE(shown(CommandSet::afterSilentDump(reply)), afterSilentDump);
}

void TestCommandSet::strictStatuses_data()
{
    // Where the images and the reader check take a status as good, and what they say of one
    // they do not, for a status the table above lets go on.
    QTest::addColumn<QByteArray>("status");
    // The flags are separate because the two accesses differ for the lone carriage return, which
    // is good after a write but not after a read. An empty refusal means that the row does not ask
    // for the message.
    QTest::addColumn<bool>("goodAfterWrite");
    QTest::addColumn<bool>("goodAfterRead");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("0x05") << bytes("\x05") << true << true << QString();
    // The reader may send a carriage return alone in place of a write's status.
    QTest::newRow("a carriage return alone")
        << QByteArray("") << true << false << "status 0x0D in place of 0x05";
    // Only 0x05 is good here, so codes that the lenient functions pass over are refused as well.
    // The plain literal can be streamed into a QString column because Qt Test converts it.
    QTest::newRow("0x02, which a read lets go on")
        << bytes("\x02") << false << false << "status 0x02 in place of 0x05";
    QTest::newRow("0x01, which a write lets go on")
        << bytes("\x01") << false << false << "status 0x01 in place of 0x05";
    QTest::newRow("a letter") << bytes("A") << false << false << "status 0x41 in place of 0x05";
    // The byte must be printed as an unsigned value with two upper-case hex digits. Where char is
    // signed, 0xFF is -1, and widening it unconverted would print more than "FF".
    QTest::newRow("0xFF, as from the rest of a dump")
        << bytes("\xFF") << false << false << "status 0xFF in place of 0x05";
    QTest::newRow("0x85, 0x05 with the top bit")
        << bytes("\x85") << false << false << "status 0x85 in place of 0x05";
}

void TestCommandSet::strictStatuses()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, goodAfterWrite);
    QFETCH(bool, goodAfterRead);
    QFETCH(QString, refusal);

    // The same status is judged once for each access, so a row fixes both answers and shows where
    // they part.
    QCOMPARE(CommandSet::goodStrictly(status, CommandSet::Access::Write), goodAfterWrite);
    QCOMPARE(CommandSet::goodStrictly(status, CommandSet::Access::Read), goodAfterRead);
    // notGoodStatus() is asked only where a refusal is expected. For the lone carriage return the
    // status is an empty array, and the text must still name 0x0D, the byte that was received.
    if (!refusal.isEmpty())
        QCOMPARE(CommandSet::notGoodStatus(status), refusal);
}

void TestCommandSet::characterFitsOnLine_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<bool>("fits");

    QTest::newRow("U+0000") << QChar(0x0000) << true;
    QTest::newRow("A") << QChar(u'A') << true;
    QTest::newRow("U+007F") << QChar(0x007F) << true;
    QTest::newRow("U+0080") << QChar(0x0080) << true;
    // The limit is U+00FF, the last character that fits in one byte as Latin-1. The control
    // characters and U+0000 are within it, so fitting on the line does not mean being printable.
    QTest::newRow("U+00FF") << QChar(0x00FF) << true;
    QTest::newRow("U+0100") << QChar(0x0100) << false;
    QTest::newRow("euro sign") << QChar(0x20AC) << false;
    // A QChar is one UTF-16 unit, so half of a surrogate pair is judged on its own value, and
    // 0xD83D is far above 0xFF.
    QTest::newRow("high surrogate") << QChar(0xD83D) << false;
    QTest::newRow("U+FFFF") << QChar(0xFFFF) << false;
}

void TestCommandSet::characterFitsOnLine()
{
    QFETCH(QChar, character);
    QFETCH(bool, fits);

    QCOMPARE(CommandSet::fitsOnLine(character), fits);
}

void TestCommandSet::textFitsOnLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");

    // An empty text fits, as it holds no character that does not.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("ASCII") << QStringLiteral("Hello") << true;
    // U+0000 does not end the text: the string has two characters and both are looked at.
    QTest::newRow("embedded U+0000") << QString(QChar(0x0000)) + QStringLiteral("A") << true;
    QTest::newRow("Latin-1 up to U+00FF") << QStringLiteral("caf\u00E9 \u00FF") << true;
    // One character beyond the limit is enough to refuse the text. Having it last here and first
    // in the next row shows that the whole text is examined and not just one end.
    QTest::newRow("U+0100 last") << QStringLiteral("abc\u0100") << false;
    QTest::newRow("U+0100 first") << QStringLiteral("\u0100abc") << false;
    QTest::newRow("euro sign inside") << QStringLiteral("5 \u20AC each") << false;
    // Stored as the two units 0xD83D and 0xDE00, both above 0xFF, so looking at the text unit by
    // unit refuses it without putting the pair together.
    QTest::newRow("emoji, a surrogate pair") << QStringLiteral("\U0001F600") << false;
}

void TestCommandSet::textFitsOnLine()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);

    QCOMPARE(CommandSet::fitsOnLine(text), fits);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file, and it has to come after
// the class it refers to.
QTEST_GUILESS_MAIN(TestCommandSet)

#include "tst_commandset.moc"
