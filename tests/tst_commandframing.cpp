// How the emulator cuts what comes in into commands and reads each one, without a line: the
// cases the program's own pacing seldom brings about (a write's data byte that is a digit or a
// CR, a five-digit address, a command in pieces, a command the next byte alone can settle).

#include "commandframing.h"
#include "metatypes.h"

#include <QByteArray>
#include <QList>
#include <QTest>
#include <string>
#include <vector>

using Cut = CommandFraming::Cut;
using Verdict = Cut::Verdict;
using Command = CommandFraming::Command;
using Kind = Command::Kind;

// Both enums are column types in the tables below, and the macro works at global scope only.
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(Kind)

namespace {

using Clock = CommandFraming::Clock;

// Taken from the class under test, so the overlong input and its expected cut in inPieces_data
// follow a change of the limit.
constexpr std::size_t kLongest = CommandFraming::kLongestCommand;

// Copies by size and not up to a zero byte, so a command may hold any data byte.
std::string text(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

// Time is an argument of the framing's calls, so these tests hand it made-up moments: nothing here
// sleeps or depends on how fast the machine is.
class TestCommandFraming : public QObject
{
    Q_OBJECT

private slots:
    void cut_data();
    void cut();
    void parse_data();
    void parse();
    void inPieces_data();
    void inPieces();
    void settleDeadline();
};

// The front is what has come in so far, and settled says that the wait for a further byte is over.
// The length counts the command's bytes with its closing CR; rows whose verdict is not Whole carry
// 0, which is not compared.
void TestCommandFraming::cut_data()
{
    QTest::addColumn<QByteArray>("front");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("length");

    QTest::newRow("identification") << QByteArray("V\r") << false << Verdict::Whole << 2;
    QTest::newRow("identification, its CR to come")
        << QByteArray("V") << false << Verdict::More << 0;
    QTest::newRow("V and more") << QByteArray("Vx\r") << false << Verdict::RunsToCr << 0;
    QTest::newRow("dump") << QByteArray("=\r") << false << Verdict::Whole << 2;
    QTest::newRow("dump and more") << QByteArray("+x\r") << false << Verdict::RunsToCr << 0;
    QTest::newRow("write a letter") << QByteArray("w0005A\r") << false << Verdict::Whole << 7;
    QTest::newRow("write a letter, its CR to come")
        << QByteArray("w0005A") << false << Verdict::More << 0;
    QTest::newRow("write a letter, no CR after it")
        << QByteArray("w0005AB\r") << false << Verdict::RunsToCr << 0;
    // The data byte may itself be a CR, so the first CR here is data and the second ends the
    // command: 1 + 4 + 1 + 1 = 7 bytes. Cutting at the first CR would lose the data and leave a
    // stray CR behind.
    QTest::newRow("write a CR") << QByteArray("w0005\r\r") << false << Verdict::Whole << 7;
    // Two readings are open: a write without data that is complete, or a write of a CR whose
    // closing CR is still to come. The verdict is Settle until the next byte or the end of the
    // wait decides; once settled, the six bytes there are the command.
    QTest::newRow("write without data") << QByteArray("w0005\r") << false << Verdict::Settle << 0;
    QTest::newRow("write without data, settled")
        << QByteArray("w0005\r") << true << Verdict::Whole << 6;
    // This is either the digit 7 written to address 1234, complete at 7 bytes, or a CR written to
    // address 12347 with its closing CR to come. When nothing follows, the shorter reading wins.
    QTest::newRow("write a digit at four digits")
        << QByteArray("w12347\r") << false << Verdict::Settle << 0;
    QTest::newRow("write a digit at four digits, settled")
        << QByteArray("w12347\r") << true << Verdict::Whole << 7;
    // The byte after the CR is a V and not a second CR, which rules out the five-digit reading at
    // once. The length of 7 leaves "V\r" for the next cut.
    QTest::newRow("write a digit at four digits, a command after")
        << QByteArray("w12347\rV\r") << false << Verdict::Whole << 7;
    // A five-digit address does not start with 0, so 0123 is the address and 7 the data, with
    // nothing to wait for.
    QTest::newRow("write a digit after a leading zero")
        << QByteArray("w01237\r") << false << Verdict::Whole << 7;
    QTest::newRow("four digits and a digit, more to come")
        << QByteArray("w12347") << false << Verdict::More << 0;
    QTest::newRow("five digits, a letter")
        << QByteArray("w12345A\r") << false << Verdict::Whole << 8;
    QTest::newRow("five digits, a letter, its CR to come")
        << QByteArray("w12345A") << false << Verdict::More << 0;
    // The other outcome of the same doubt: the second CR makes it address 12345 with a CR as data,
    // 8 bytes in all.
    QTest::newRow("five digits, a CR") << QByteArray("w12345\r\r") << false << Verdict::Whole << 8;
    QTest::newRow("five digits and more")
        << QByteArray("w12345AB\r") << false << Verdict::RunsToCr << 0;
    QTest::newRow("write, a letter among the digits")
        << QByteArray("y12A4B\r") << false << Verdict::RunsToCr << 0;
    // Too few digits to tell where a data byte would stand, so the verdict is RunsToCr and not
    // More. The same verdict covers malformed writes, reads and unknown letters: without a free
    // data byte, the next CR can only be the end.
    QTest::newRow("write, its digits to come")
        << QByteArray("y12") << false << Verdict::RunsToCr << 0;
    QTest::newRow("read") << QByteArray("r0000\r") << false << Verdict::RunsToCr << 0;
    QTest::newRow("unknown") << QByteArray("hello\r") << false << Verdict::RunsToCr << 0;
}

void TestCommandFraming::cut()
{
    QFETCH(QByteArray, front);
    QFETCH(bool, settled);
    QFETCH(Verdict, verdict);
    QFETCH(int, length);

    const std::string bytes = text(front);
    const Cut got = CommandFraming::cut(bytes, settled);
    QCOMPARE(got.verdict, verdict);
    // The length has a meaning for a whole command only.
    if (verdict == Verdict::Whole)
        QCOMPARE(int(got.length), length);
}

void TestCommandFraming::parse_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<SimMemory>("memory");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("data");

    QTest::newRow("identification")
        << QByteArray("V\r") << Kind::Identify << SimMemory::Card8 << 0 << 0;
    QTest::newRow("V and more") << QByteArray("VV\r") << Kind::Unknown << SimMemory::Card8 << 0
                                << 0;
    QTest::newRow("dump the 8-bit card")
        << QByteArray("-\r") << Kind::Dump << SimMemory::Card8 << 0 << 0;
    QTest::newRow("dump the 16-bit card, whatever follows")
        << QByteArray("=xyz\r") << Kind::Dump << SimMemory::Card16 << 0 << 0;
    QTest::newRow("dump the EPROM")
        << QByteArray("+\r") << Kind::Dump << SimMemory::IntEprom << 0 << 0;
    // The address column holds 0 although the command says 0005: for a write without data, parse()
    // checks the kind and the memory, and not the address.
    QTest::newRow("write without data")
        << QByteArray("y0005\r") << Kind::WriteWithoutData << SimMemory::Card8 << 0 << 0;
    QTest::newRow("write a letter")
        << QByteArray("y0255A\r") << Kind::Write << SimMemory::Card8 << 255 << int('A');
    // With a leading zero the address has four digits, so 00101 reads as address 0010 and the data
    // '1', not as address 101 without data.
    QTest::newRow("write a digit")
        << QByteArray("W00101\r") << Kind::Write << SimMemory::IntEprom << 10 << int('1');
    QTest::newRow("write a CR, five digits")
        << QByteArray("w12345\r\r") << Kind::Write << SimMemory::Card16 << 12345 << int('\r');
    // The data must come back as 255: a byte that went through a signed char would turn into -1 in
    // the comparison.
    QTest::newRow("write a byte beyond the ASCII")
        << QByteArray("w8191\xFF\r") << Kind::Write << SimMemory::Card16 << 8191 << 0xFF;
    QTest::newRow("write, six digits")
        << QByteArray("w123456A\r") << Kind::Unknown << SimMemory::Card8 << 0 << 0;
    QTest::newRow("write, no CR") << QByteArray("w0005AB") << Kind::Unknown << SimMemory::Card8 << 0
                                  << 0;
    QTest::newRow("read") << QByteArray("x0255\r") << Kind::Read << SimMemory::Card8 << 255 << 0;
    QTest::newRow("read, five digits")
        << QByteArray("R12345\r") << Kind::Read << SimMemory::IntEprom << 12345 << 0;
    QTest::newRow("read, three digits")
        << QByteArray("x025\r") << Kind::Unknown << SimMemory::Card8 << 0 << 0;
    QTest::newRow("read, a letter among the digits")
        << QByteArray("r02a5\r") << Kind::Unknown << SimMemory::Card8 << 0 << 0;
    QTest::newRow("unknown letter")
        << QByteArray("z0000\r") << Kind::Unknown << SimMemory::Card8 << 0 << 0;
}

void TestCommandFraming::parse()
{
    QFETCH(QByteArray, command);
    QFETCH(Kind, kind);
    QFETCH(SimMemory, memory);
    QFETCH(int, address);
    QFETCH(int, data);

    const Command got = CommandFraming::parse(text(command));
    QCOMPARE(got.kind, kind);
    // Leaves early where a field has no meaning for the kind; the zeros and Card8 in those rows
    // are mere fillers. Of the kinds that go on, the reads stop at the address and the writes have
    // their data compared too.
    if (kind == Kind::Identify || kind == Kind::Unknown)
        return;
    QCOMPARE(got.memory, memory);
    if (kind == Kind::Dump || kind == Kind::WriteWithoutData)
        return;
    QCOMPARE(int(got.address), address);
    if (kind == Kind::Write)
        QCOMPARE(int(got.data), data);
}

// However the bytes are split as they come in, the same commands come out; a command that the
// next byte could still lengthen waits for it, and is whole once the wait is over.
void TestCommandFraming::inPieces_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QList<QByteArray>>("commands");

    // Three times the limit without a CR. The first kLongest bytes are kept and the rest is
    // dropped up to the CR, which still ends the command, so the V that follows is framed as a
    // command of its own.
    const QByteArray junk(3 * kLongest, 'z');
    struct Stream
    {
        const char *name;
        QByteArray sent;
        QList<QByteArray> commands;
    };
    const Stream streams[] = {
        {"a digit at four digits, then a command", "w12347\rV\r", {"w12347\r", "V\r"}},
        {"a CR at five digits", "w12345\r\r", {"w12345\r\r"}},
        {"a CR at four digits", "w0005\r\rV\r", {"w0005\r\r", "V\r"}},
        {"a write without data, nothing after", "w0005\r", {"w0005\r"}},
        {"a digit at four digits, nothing after", "w12347\r", {"w12347\r"}},
        {"a digit after a leading zero", "y02551\r", {"y02551\r"}},
        {"reads and dumps", "x0001\r-\rR01000\r", {"x0001\r", "-\r", "R01000\r"}},
        {"junk that runs on", junk + "\rV\r", {junk.left(int(kLongest)) + "\r", "V\r"}},
    };
    // Each stream makes two rows with the same expected commands: once in a single piece, and once
    // a byte at a time, where every doubtful moment really occurs.
    for (const Stream &stream : streams) {
        QTest::addRow("%s, at once", stream.name)
            << stream.sent << int(stream.sent.size()) << stream.commands;
        QTest::addRow("%s, byte by byte", stream.name) << stream.sent << 1 << stream.commands;
    }
}

void TestCommandFraming::inPieces()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, piece);
    QFETCH(QList<QByteArray>, commands);

    CommandFraming framing;
    QList<QByteArray> framed;
    const CommandFraming::Take take = [&](const std::string &command) {
        framed << QByteArray::fromStdString(command);
    };
    // All pieces arrive at the same moment, so no wait can run out between them: only the bytes
    // themselves decide until the settling below.
    const Clock::time_point now = Clock::now();
    for (qsizetype at = 0; at < sent.size(); at += piece) {
        const QByteArray bytes = sent.mid(at, piece);
        framing.receive(bytes.constData(), std::size_t(bytes.size()), now, take);
    }
    // A deadline is left only when the stream ends in a command that could still grow, such as
    // "w0005\r" with nothing after it. Settling at that very moment must be enough to frame it.
    if (framing.deadline())
        framing.settle(*framing.deadline(), take);
    QCOMPARE(framed, commands);
    QVERIFY(!framing.deadline());
}

// A command that may yet be lengthened waits no longer than its settle time, counted from the
// byte that made it so, and settling frames it.
void TestCommandFraming::settleDeadline()
{
    CommandFraming framing;
    std::vector<std::string> framed;
    const CommandFraming::Take take = [&](const std::string &command) {
        framed.push_back(command);
    };
    // Five bytes of an unfinished write set no deadline: it is simply incomplete, and the end of a
    // wait could not make it whole.
    const Clock::time_point first = Clock::now();
    const std::string start = "w1234";
    framing.receive(start.data(), start.size(), first, take);
    QVERIFY(!framing.deadline());

    // The second piece comes a full settle time after the first. A deadline counted from the first
    // byte would be this very moment, so the comparison below tells the two ways of counting
    // apart.
    const Clock::time_point later = first + CommandFraming::kSettle;
    const std::string digit = "7\r";
    framing.receive(digit.data(), digit.size(), later, take);
    QVERIFY(framed.empty());
    QCOMPARE(framing.deadline(), std::optional<Clock::time_point>(later + CommandFraming::kSettle));

    framing.settle(*framing.deadline(), take);
    QCOMPARE(framed, std::vector<std::string>{"w12347\r"});
    QVERIFY(!framing.deadline());
}

QTEST_GUILESS_MAIN(TestCommandFraming)
#include "tst_commandframing.moc"
