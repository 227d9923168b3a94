// Scripted runs: the program run with a command such as --read, without a window or a display,
// against the emulator served from this process. What it prints, what it sends and how it exits.

#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "operatortexts.h"
#include "programrun.h"
#include "readersim.h"
#include "responders.h"
#include "stopsignals.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

using SimReply = ReaderSim::Reply;
using Memory = ReaderSim::Memory;

namespace {

using namespace ProgramRun;
using namespace OperatorTexts;

// A placeholder for the emulator's device path, which is not known while the data tables are
// built. runProgram() swaps it in the arguments and runs() in the expected error text, both after
// startReader() has made the emulator.
const QString kSim = kSimPlace;
const QString kMissing = kMissingDevice;

const QByteArray kIdentification = QByteArrayLiteral("ZEM SIM READER 1.0");
// The known blocks are ten bytes long, as is a read: letters at 12 to 21, binary bytes at 40 to
// 49, digits at 100 to 109 of the 16-bit card. A read from the start of a block returns exactly
// that block, and the blocks on the 8-bit card do not overlap.
constexpr int kLettersAt = 12;
const std::string kLetters = "abcdefghij";
constexpr int kBinaryAt = 40;
// The length is given because the first byte is zero; without it the string would end there and be
// empty.
const std::string kBinary("\x00\x01\x7f\x80\xe9\xff\nABC", 10);
constexpr int kDigitsAt = 100;
const std::string kDigits = "0123456789";
const std::string kEepromText = "EEPROM";
// The dump rows expect this many bytes on stdout, although the warning for a dump cut short counts
// against 256.
constexpr int kDumpShown = 160;

// Card bytes 0x0D, which a reply can never carry: a carriage return ends it.
constexpr int kCarriageReturnsAt[] = {70, 72};
// Shorter than kDumpShown, so the output shows where the bytes stopped.
constexpr int kShortDumpLength = 45;

// A write a stop comes in the middle of.
constexpr int kStoppedWriteAt = 16;
// Ten characters for addresses 16 to 25. They run over the letters "efghij" at 16 to 21, so a
// character written too many changes a known byte.
constexpr char kStoppedWrite[] = "ABCDEFGHIJ";

// How the emulator of a row behaves. startReader() turns the value into a missing card, changed
// card bytes or a responder that replaces some of the replies.
enum class Reader {
    Normal,
    Silent,
    NoCard,
    CarriageReturns,      // the 8-bit card holds 0x0D at kCarriageReturnsAt
    CarriageReturnStatus, // a carriage return in place of each read status, then Z
    ShortDump,            // a dump of kShortDumpLength bytes, then silence
};

// Builds a memory image that is blank except for the given bytes from address at. The bytes must
// fit, at + bytes.size() <= size, as the copy does not check.
std::vector<std::uint8_t> memoryWith(std::size_t size, int at, const std::string &bytes)
{
    std::vector<std::uint8_t> memory(size, ReaderSim::kBlank);
    std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
    return memory;
}

// The commands of a read of ten addresses from start.
QByteArray readCommands(char letter, int start)
{
    // A read sends one command per address, so letter x and start 12 stand for x0012 to x0021,
    // with a carriage return after each.
    constexpr int kReadCount = 10;
    return ImageBytes::reads(letter, start, kReadCount);
}

using Outcome = HeadlessProcess::Outcome;

} // namespace

// Lets Reader serve as a column of the data table. The macro specialises a Qt template, so it
// stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Reader)

class TestScriptedRun : public QObject
{
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void badUsage_data();
    void badUsage();
    void writeThenReadBack();
    void textRoundTrip();
    void deviceNames_data();
    void deviceNames();
    void traceAppended();
    void stopped_data();
    void stopped();

private:
    // A fresh emulator with known memory, as the row wants it to answer.
    void startReader(Reader reader);
    // Takes the list by value because it replaces the placeholder in it. Needs startReader()
    // first, since the path comes from sim_.
    Outcome runProgram(QStringList arguments);

    // Replaced by each startReader() call, which destroys the emulator of the row or test before.
    // It outlives the program's run, so its memories and received commands can be checked
    // afterwards.
    std::unique_ptr<ReaderSim> sim_;
};

// The card's presence is an option and has to be settled before the emulator is constructed;
// memories and responder are set once it has started. A responder that returns nullopt leaves the
// command to the emulator's normal answer, so a special reader differs only in the replies it
// replaces.
void TestScriptedRun::startReader(Reader reader)
{
    ReaderSim::Options options;
    options.cardInserted = reader != Reader::NoCard;
    sim_ = std::make_unique<ReaderSim>(options);
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    std::vector<std::uint8_t> card8 = memoryWith(ReaderSim::kCard8Size, kLettersAt, kLetters);
    // memoryWith() places a single block, so the second one is copied over its result.
    std::copy(kBinary.begin(), kBinary.end(), card8.begin() + kBinaryAt);
    if (reader == Reader::CarriageReturns) {
        // Both addresses lie within a read from 66, with the blank address 71 between them. That
        // shows that the read goes on after the first carriage return.
        for (const int at : kCarriageReturnsAt)
            card8[static_cast<std::size_t>(at)] = '\r';
    }
    sim_->setMemory(Memory::Card8, card8);
    sim_->setMemory(Memory::Card16, memoryWith(ReaderSim::kCard16Size, kDigitsAt, kDigits));
    sim_->setMemory(Memory::IntEprom, memoryWith(ReaderSim::kIntEpromSize, 0, kEepromText));
    if (reader == Reader::Silent)
        sim_->setResponder(always(SimReply::silence()));
    if (reader == Reader::CarriageReturnStatus) {
        // Replaces the replies to 8-bit reads only. The carriage return stands where the status
        // belongs and Z where the data character belongs.
        sim_->setResponder([](const std::string &command) -> std::optional<SimReply> {
            if (command.front() == 'x')
                return SimReply::bytes("\rZ");
            return std::nullopt;
        });
    }
    if (reader == Reader::ShortDump) {
        // Matches the whole dump command of the 8-bit card. Its 45 bytes carry no carriage return,
        // so only the silence after them can end the dump.
        sim_->setResponder([](const std::string &command) -> std::optional<SimReply> {
            if (command == "-\r")
                return SimReply::bytes(std::string(kShortDumpLength, 'A'));
            return std::nullopt;
        });
    }
}

Outcome TestScriptedRun::runProgram(QStringList arguments)
{
    // Other arguments, such as kMissing, pass through unchanged, so a row can name a device that
    // is not the emulator.
    for (QString &argument : arguments)
        argument.replace(kSim, QString::fromStdString(sim_->devicePath()));
    // A scripted run needs no display.
    return HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), arguments);
}

void TestScriptedRun::runs_data()
{
    // The columns hold the command line, the reader's behaviour, the exit code, the exact stdout,
    // a pattern for stderr and the exact bytes the reader must have received. The last one catches
    // a command too many even where the output looks right.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("errPattern");
    QTest::addColumn<QByteArray>("received");

    const QStringList port1{u"--port1"_s, kSim};
    const QByteArray none;
    const QString quiet;
    const QByteArray letters = QByteArray::fromStdString(kLetters);

    // What the window would show, on stdout.
    QTest::newRow("identify") << port1 + QStringList{u"--identify"_s} << Reader::Normal << kSuccess
                              << kIdentification + '\n'
                              << quiet << QByteArray("V\r");
    // Port 1 names a missing device, yet the run succeeds: only the port chosen with --port is
    // opened.
    QTest::newRow("identify on port 2") << QStringList{u"--port1"_s, kMissing, u"--port2"_s,   kSim,
                                                       u"--port"_s,  u"2"_s,   u"--identify"_s}
                                        << Reader::Normal << kSuccess << kIdentification + '\n'
                                        << quiet << QByteArray("V\r");
    QTest::newRow("read") << port1 + QStringList{u"--read"_s, u"12"_s} << Reader::Normal << kSuccess
                          << letters + '\n'
                          << quiet << readCommands('x', 12);
    // The spaces around the address are dropped: the commands are the same as for a plain 12.
    QTest::newRow("read, address with spaces") << port1 + QStringList{u"--read"_s, u" 12 "_s}
                                               << Reader::Normal << kSuccess << letters + '\n'
                                               << quiet << readCommands('x', 12);
    QTest::newRow("read, hex") << port1 + QStringList{u"--read"_s, u"12"_s, u"--hex"_s}
                               << Reader::Normal << kSuccess
                               << QByteArray("61 62 63 64 65 66 67 68 69 6A\n") << quiet
                               << readCommands('x', 12);
    QTest::newRow("read, bytes as they are")
        << port1 + QStringList{u"--read"_s, u"40"_s, u"--raw"_s} << Reader::Normal << kSuccess
        << QByteArray::fromStdString(kBinary) << quiet << readCommands('x', 40);
    // As text: control bytes as their pictures, so nothing reaches a terminal as a control;
    // the others as the characters of the same value, in UTF-8.
    const QByteArray binaryText =
        QString::fromUtf16(u"\u2400\u2401\u2421\u20ac\u00e9\u00ff\u240aABC").toUtf8();
    // Ten bytes give ten characters on one line: 0x0A prints as U+240A and does not break the
    // line, 0x80 as the euro sign and 0xE9 as é.
    QTest::newRow("read, bytes as text") << port1 + QStringList{u"--read"_s, u"40"_s}
                                         << Reader::Normal << kSuccess << binaryText + '\n'
                                         << quiet << readCommands('x', 40);
    // The bytes and nothing else: no newline after them.
    QTest::newRow("read, letters raw")
        << port1 + QStringList{u"--raw"_s, u"--read"_s, u"12"_s} << Reader::Normal << kSuccess
        << letters << quiet << readCommands('x', 12);
    QTest::newRow("identify, raw")
        << port1 + QStringList{u"--identify"_s, u"--raw"_s} << Reader::Normal << kSuccess
        << kIdentification << quiet << QByteArray("V\r");
    QTest::newRow("read, bytes in hex")
        << port1 + QStringList{u"--read"_s, u"40"_s, u"--hex"_s} << Reader::Normal << kSuccess
        << QByteArray("00 01 7F 80 E9 FF 0A 41 42 43\n") << quiet << readCommands('x', 40);
    QTest::newRow("read, 16-bit card")
        << port1 + QStringList{u"--device"_s, u"16bit"_s, u"--read"_s, u"100"_s} << Reader::Normal
        << kSuccess << QByteArray::fromStdString(kDigits) + '\n'
        << quiet << readCommands('r', 100);
    // The text has six bytes, so a read of ten ends with four blanks.
    QTest::newRow("read, internal memory")
        << port1 + QStringList{u"--device"_s, u"eeprom"_s, u"--read"_s, u"0"_s} << Reader::Normal
        << kSuccess << QByteArray::fromStdString(kEepromText) + blankText(4) + '\n'
        << quiet << readCommands('R', 0);
    // A write sends one command per character: the memory's letter, the address in four digits,
    // the character and a carriage return. The address goes up by one, here from 5 to 6. Success
    // prints nothing.
    QTest::newRow("write") << port1 + QStringList{u"--write"_s, u"5"_s, u"AB"_s} << Reader::Normal
                           << kSuccess << none << quiet << QByteArray("y0005A\ry0006B\r");
    // Without the -- the parser would take -x for an option. After it, the minus sign is plain
    // data and goes to address 5.
    QTest::newRow("write, data after --")
        << port1 + QStringList{u"--write"_s, u"5"_s, u"--"_s, u"-x"_s} << Reader::Normal << kSuccess
        << none << quiet << QByteArray("y0005-\ry0006x\r");
    // Nothing to write counts as success, and no command is sent.
    QTest::newRow("write, empty data") << port1 + QStringList{u"--write"_s, u"5"_s, u""_s}
                                       << Reader::Normal << kSuccess << none << quiet << none;
    // The internal memory is written with a capital W and read with a capital R, while the 16-bit
    // card uses the small letters.
    QTest::newRow("write, internal memory")
        << port1 + QStringList{u"--device"_s, u"eeprom"_s, u"--write"_s, u"7"_s, u"Z"_s}
        << Reader::Normal << kSuccess << none << quiet << QByteArray("W0007Z\r");
    // The parts add up to the 160 bytes shown: 12 blank, 10 letters, 18 blank, 10 binary and 110
    // blank. The tens in the sums are the lengths of kLetters and kBinary.
    QTest::newRow("dump") << port1 + QStringList{u"--dump"_s} << Reader::Normal << kSuccess
                          << blankText(kLettersAt) + letters +
                                 blankText(kBinaryAt - kLettersAt - 10) + binaryText +
                                 blankText(kDumpShown - kBinaryAt - 10) + '\n'
                          << quiet << QByteArray("-\r");
    // The same 160 bytes as the text dump, but unconverted and without a newline at the end.
    QTest::newRow("dump, raw") << port1 + QStringList{u"--dump"_s, u"--raw"_s} << Reader::Normal
                               << kSuccess
                               << blank(kLettersAt) + letters + blank(kBinaryAt - kLettersAt - 10) +
                                      QByteArray::fromStdString(kBinary) +
                                      blank(kDumpShown - kBinaryAt - 10)
                               << quiet << QByteArray("-\r");
    // As hexdump -C lists it: sixteen bytes a line, a repeated line as a star, the length last.
    QTest::newRow("dump, hex as hexdump -C")
        << port1 + QStringList{u"--dump"_s, u"--hex"_s} << Reader::Normal << kSuccess
        << QByteArray(
               "00000000  ff ff ff ff ff ff ff ff  ff ff ff ff 61 62 63 64  |............abcd|\n"
               "00000010  65 66 67 68 69 6a ff ff  ff ff ff ff ff ff ff ff  |efghij..........|\n"
               "00000020  ff ff ff ff ff ff ff ff  00 01 7f 80 e9 ff 0a 41  |...............A|\n"
               "00000030  42 43 ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |BC..............|\n"
               "00000040  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
               "*\n"
               "000000a0\n")
        << quiet << QByteArray("-\r");
    // The digits sit at 100 to 109, across the seventh line of sixteen.
    QTest::newRow("dump, 16-bit card in hex")
        << port1 + QStringList{u"--device"_s, u"16bit"_s, u"--dump"_s, u"--hex"_s} << Reader::Normal
        << kSuccess
        << QByteArray(
               "00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
               "*\n"
               "00000060  ff ff ff ff 30 31 32 33  34 35 36 37 38 39 ff ff  |....0123456789..|\n"
               "00000070  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
               "*\n"
               "000000a0\n")
        << quiet << QByteArray("=\r");
    QTest::newRow("dump, internal memory")
        << port1 + QStringList{u"--device"_s, u"eeprom"_s, u"--dump"_s} << Reader::Normal
        << kSuccess
        << QByteArray::fromStdString(kEepromText) +
               blankText(kDumpShown - static_cast<int>(kEepromText.size())) + '\n'
        << quiet << QByteArray("+\r");
    // The row gives no port, and the identification comes from the program's own simulation, so
    // the emulator of this test receives nothing.
    QTest::newRow("simulate") << QStringList{u"--simulate"_s, u"--identify"_s} << Reader::Normal
                              << kSuccess << kIdentification + '\n'
                              << quiet << none;

    // A card byte 0x0D ends the reply it comes in: the result is as the window shows it, and
    // stderr says where that happened. Other endings, and other carriage returns, say nothing.
    const QString crAt = QStringLiteral("zem-cardtest: warning: a carriage return came as the "
                                        "data character of address %1; it ends the reply, so "
                                        "nothing was read for that address\n");
    // One warning for each carriage return, in address order: first 70, then 72.
    const QString crWarnings =
        exactly(crAt.arg(kCarriageReturnsAt[0])) + exactly(crAt.arg(kCarriageReturnsAt[1]));
    // Two of the ten addresses give no character, which leaves eight: 66 to 69, 71 and 73 to 75.
    // The run still succeeds and sends all ten commands.
    QTest::newRow("read across carriage returns")
        << port1 + QStringList{u"--read"_s, u"66"_s} << Reader::CarriageReturns << kSuccess
        << blankText(8) + '\n'
        << crWarnings << readCommands('x', 66);
    // The addresses without a character leave no gap or filler in the hex line either, so it has
    // eight pairs.
    QTest::newRow("read across carriage returns, hex")
        << port1 + QStringList{u"--read"_s, u"66"_s, u"--hex"_s} << Reader::CarriageReturns
        << kSuccess << QByteArray("FF FF FF FF FF FF FF FF\n") << crWarnings
        << readCommands('x', 66);
    // The trace shares stderr with the warnings. The pattern asks for the command for address 70,
    // then a line with the 05 status, then the carriage return received by itself, and for the
    // warnings after the port has closed.
    QTest::newRow("read across carriage returns, traced")
        << port1 + QStringList{u"--read"_s, u"66"_s, u"--trace"_s} << Reader::CarriageReturns
        << kSuccess << blankText(8) + '\n'
        << u"--- read .*"_s + exactly(u"->  x0070<CR>\n"_s) + u"[^\n]*<05>[^\n]*\n[^\n]*"_s +
               exactly(u"<-  <CR>  [CR]\n"_s) + u".*"_s + exactly(u"close\n"_s) + crWarnings
        << readCommands('x', 66);
    // A carriage return in the status position does not end the reply: the Z after it is still
    // taken as data. All ten addresses give a Z, and no warning is expected.
    QTest::newRow("read, carriage return for the status")
        << port1 + QStringList{u"--read"_s, u"12"_s} << Reader::CarriageReturnStatus << kSuccess
        << QByteArray(10, 'Z') + '\n'
        << quiet << readCommands('x', 12);
    // The parts stop at address 70: 12 + 10 + 18 + 10 + 20 = 70 bytes, the number the warning must
    // give. The carriage return itself is not printed.
    QTest::newRow("dump cut short by a carriage return")
        << port1 + QStringList{u"--dump"_s, u"--raw"_s} << Reader::CarriageReturns << kSuccess
        << blank(kLettersAt) + letters + blank(kBinaryAt - kLettersAt - 10) +
               QByteArray::fromStdString(kBinary) + blank(kCarriageReturnsAt[0] - kBinaryAt - 10)
        << exactly(QStringLiteral("zem-cardtest: warning: the dump ended at a carriage return "
                                  "after %1 of 256 bytes; it ends the reply, so the bytes after "
                                  "it were not taken\n")
                       .arg(kCarriageReturnsAt[0]))
        << QByteArray("-\r");
    // Silence after some bytes ends a dump successfully and without a warning. Silence from the
    // start is a failure, as the "silent, dump" row expects.
    QTest::newRow("dump ended by silence") << port1 + QStringList{u"--dump"_s} << Reader::ShortDump
                                           << kSuccess << QByteArray(kShortDumpLength, 'A') + '\n'
                                           << quiet << QByteArray("-\r");
    // The identification ends with a carriage return of its own, which must not bring up the
    // warning meant for card data.
    QTest::newRow("identification ended by its carriage return")
        << port1 + QStringList{u"--identify"_s} << Reader::CarriageReturns << kSuccess
        << kIdentification + '\n'
        << quiet << QByteArray("V\r");

    // Failures: the window's message on stderr, nothing on stdout.
    QTest::newRow("unable to open port")
        << QStringList{u"--port1"_s, kMissing, u"--read"_s, u"12"_s} << Reader::Normal << kFailure
        << none << exactly(kUnableToOpen + u'\n') + u"[^\n]+\n"_s << none;
    // Port 1 would work, but the program must not fall back to it: the emulator there receives
    // nothing.
    QTest::newRow("port 2 unable to open")
        << port1 + QStringList{u"--port2"_s, kMissing, u"--port"_s, u"2"_s, u"--dump"_s}
        << Reader::Normal << kFailure << none << exactly(kUnableToOpen + u'\n') + u"[^\n]+\n"_s
        << none;

    // The message, then on a line of its own what ended the wait and how far the operation had
    // come, as the window's box says it.
    const QString readerError = exactly(kReaderError + u'\n');
    // A silent reader gives this message for a read or a write, and kReaderError for an
    // identification or a dump.
    const QString cardError = exactly(kCardErrorTimeout + u'\n');
    const QString noCardLine = exactly(kNoCard + u'\n');
    // Turns a detail line into a pattern that matches it literally, with its newline. The {sim} in
    // it is replaced by the device path in runs().
    const auto detail = [](const char *text) {
        return exactly(QString::fromLatin1(text) + u'\n');
    };
    QTest::newRow("silent, identify")
        << port1 + QStringList{u"--identify"_s} << Reader::Silent << kFailure << none
        << readerError + detail("No answer from {sim} within 250 ms.") << QByteArray("V\r");
    // The first command gets no status, so the second character is not sent and the count stays at
    // 0 of 2. The wait named for a write is 500 ms, against 250 ms for a read.
    QTest::newRow("silent, write")
        << port1 + QStringList{u"--write"_s, u"5"_s, u"AB"_s} << Reader::Silent << kFailure << none
        << cardError +
               detail("No status from {sim} within 500 ms. Stopped at address 5 of the 8bit "
                      "memory: 0 of 2 characters written.")
        << QByteArray("y0005A\r");
    // The read gives up at its first address: one command goes out, not ten.
    QTest::newRow("silent, read")
        << port1 + QStringList{u"--read"_s, u"12"_s} << Reader::Silent << kFailure << none
        << cardError +
               detail("No status from {sim} within 250 ms. Stopped at address 12 of the 8bit "
                      "memory: 0 of 10 characters read.")
        << QByteArray("x0012\r");
    QTest::newRow("silent, dump")
        << port1 + QStringList{u"--dump"_s} << Reader::Silent << kFailure << none
        << readerError +
               detail("No answer from {sim} within 250 ms to the dump of the 8bit memory.")
        << QByteArray("-\r");
    // Here the reader does answer, with status code 6, so the message is about the card and not a
    // timeout. The run stops at the first character all the same.
    QTest::newRow("no card, write")
        << port1 + QStringList{u"--device"_s, u"16bit"_s, u"--write"_s, u"5"_s, u"AB"_s}
        << Reader::NoCard << kFailure << none
        << noCardLine +
               detail("The reader sent status code 6. Stopped at address 5 of the 16bit memory: 0 "
                      "of 2 characters written.")
        << QByteArray("w0005A\r");
    QTest::newRow("no card, read")
        << port1 + QStringList{u"--read"_s, u"12"_s} << Reader::NoCard << kFailure << none
        << noCardLine +
               detail("The reader sent status code 6. Stopped at address 12 of the 8bit memory: 0 "
                      "of 10 characters read.")
        << QByteArray("x0012\r");
    // A successful dump has no status in front of its bytes, so the code arrives where the dump
    // itself would be.
    QTest::newRow("no card, dump")
        << port1 + QStringList{u"--device"_s, u"16bit"_s, u"--dump"_s} << Reader::NoCard << kFailure
        << none
        << noCardLine + detail("The reader sent status code 6 in place of the dump of the 16bit "
                               "memory.")
        << QByteArray("=\r");

    // Refusals before the port is opened are bad usage: nothing reaches the reader.
    QTest::newRow("read, letters for an address")
        << port1 + QStringList{u"--read"_s, u"abc"_s} << Reader::Normal << kUsageError << none
        << exactly(u"address must be a number from 0 to 32758\n"_s) << none;
    // A read covers ten addresses: from 32758 the last one is 32767, the largest signed 16-bit
    // number, while from 32759 it would be 32768.
    QTest::newRow("read, last address beyond 16 bits")
        << port1 + QStringList{u"--read"_s, u"32759"_s} << Reader::Normal << kUsageError << none
        << exactly(u"address must be a number from 0 to 32758\n"_s) << none;
    // An empty address has a message of its own, not the one about the range.
    QTest::newRow("read, empty address")
        << port1 + QStringList{u"--read"_s, u""_s} << Reader::Normal << kUsageError << none
        << exactly(kInsertAddress + u'\n') << none;
    QTest::newRow("write, address above 999")
        << port1 + QStringList{u"--write"_s, u"1000"_s, u"A"_s} << Reader::Normal << kUsageError
        << none << exactly(u"address must be a number from 0 to 999\n"_s) << none;
    // The value 5 is in range, but four digits are refused, with the same message as a number
    // above 999.
    QTest::newRow("write, four digits")
        << port1 + QStringList{u"--write"_s, u"0005"_s, u"A"_s} << Reader::Normal << kUsageError
        << none << exactly(u"address must be a number from 0 to 999\n"_s) << none;
    // The A before it could be sent, yet nothing is: the whole text is checked before the port is
    // opened.
    QTest::newRow("write, character that shows no byte")
        << port1 + QStringList{u"--write"_s, u"5"_s, QStringLiteral("A\u2603")} << Reader::Normal
        << kUsageError << none
        << exactly(u"data has a character that cannot be sent to the card\n"_s) << none;
}

void TestScriptedRun::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(Reader, reader);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, errPattern);
    QFETCH(QByteArray, received);

    // Must come before runProgram(), which takes the device path from this emulator.
    startReader(reader);
    const Outcome outcome = runProgram(arguments);
    // A reader that does not answer is named by its device.
    errPattern = placed(errPattern, kSim, QString::fromStdString(sim_->devicePath()));

    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    const QString err = QString::fromUtf8(outcome.err);
    // Shows the actual stderr when the pattern does not match.
    QVERIFY2(matches(errPattern, err), qPrintable(err));
    // Read once the program has ended, so this is the complete traffic of the run.
    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
}

// The rows leave out the port, because badUsage() puts a working one in front. The second column
// is a piece of text that stderr must contain, not a pattern.
void TestScriptedRun::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errHas");

    QTest::newRow("two commands") << QStringList{u"--identify"_s, u"--dump"_s} << "only one";
    // A missing value has to be refused with the name of the command that lacks it.
    QTest::newRow("read without address") << QStringList{u"--read"_s} << "read";
    QTest::newRow("write without data") << QStringList{u"--write"_s, u"5"_s} << "write";
    // A read takes an address and nothing more, so the extra argument is named in the message.
    QTest::newRow("data without write") << QStringList{u"--read"_s, u"5"_s, u"AB"_s} << "AB";
    QTest::newRow("identify with an argument")
        << QStringList{u"--identify"_s, u"extra"_s} << "extra";
    QTest::newRow("port 3") << QStringList{u"--port"_s, u"3"_s, u"--identify"_s} << "port";
    QTest::newRow("port by name") << QStringList{u"--port"_s, u"one"_s, u"--identify"_s} << "one";
    QTest::newRow("unknown device")
        << QStringList{u"--device"_s, u"32bit"_s, u"--read"_s, u"1"_s} << "32bit";
    // The port and the memory serve every command without a window; the way a result prints
    // serves only the scripted runs.
    const QString everyCommand = QStringLiteral("goes with a command: --identify, --write, --read, "
                                                "--dump, an image command or --check-reader.");
    // Together with the option's name this gives the full sentence, so the rows also pin which
    // commands the message lists.
    const QString scriptedRuns = QStringLiteral("goes with --identify, --write, --read or --dump.");
    QTest::newRow("device without a command")
        << QStringList{u"--device"_s, u"eeprom"_s} << u"Option 'device' "_s + everyCommand;
    QTest::newRow("port without a command")
        << QStringList{u"--port"_s, u"2"_s} << u"Option 'port' "_s + everyCommand;
    QTest::newRow("hex without a command")
        << QStringList{u"--hex"_s} << u"Option 'hex' "_s + scriptedRuns;
    QTest::newRow("raw without a command")
        << QStringList{u"--raw"_s} << u"Option 'raw' "_s + scriptedRuns;
    // The two choose different forms for the same result, so giving both is an error and neither
    // wins.
    QTest::newRow("hex and raw") << QStringList{u"--read"_s, u"5"_s, u"--hex"_s, u"--raw"_s}
                                 << "Options 'hex' and 'raw' do not go together";
    QTest::newRow("trace-append without a trace file")
        << QStringList{u"--trace-append"_s, u"--identify"_s}
        << "Option 'trace-append' goes with --trace-file";
    // --trace writes to stderr, where there is no file to append to, so it does not satisfy
    // --trace-append.
    QTest::newRow("trace-append with the trace on stderr")
        << QStringList{u"--trace"_s, u"--trace-append"_s, u"--identify"_s} << "trace-append";
    // Device names are compared with their case: eeprom is accepted, EEPROM is not.
    QTest::newRow("device in capitals")
        << QStringList{u"--device"_s, u"EEPROM"_s, u"--read"_s, u"1"_s} << "EEPROM";
    // --list-ports does not combine with a command, and the message names the command that was
    // added.
    QTest::newRow("list-ports with a command")
        << QStringList{u"--list-ports"_s, u"--dump"_s} << "dump";
    QTest::newRow("empty trace file")
        << QStringList{u"--trace-file"_s, u""_s, u"--identify"_s} << "trace-file";
}

void TestScriptedRun::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errHas);

    startReader(Reader::Normal);
    // With a port that works, a refusal can only come from the row's own arguments, and a command
    // sent in spite of it would show up in received().
    const Outcome outcome = runProgram(QStringList{u"--port1"_s, kSim} + arguments);
    QCOMPARE(outcome.exitCode, kUsageError);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(err.contains(errHas), qPrintable(err));
    // A refusal also has to point to the help.
    QVERIFY2(err.contains(QStringLiteral("--help")), qPrintable(err));
    QVERIFY(sim_->received().empty());
}

void TestScriptedRun::writeThenReadBack()
{
    startReader(Reader::Normal);
    // Write and read are separate runs of the program, so the text can only come back from the
    // emulator's memory.
    const Outcome written = runProgram(
        {u"--port1"_s, kSim, u"--device"_s, u"16bit"_s, u"--write"_s, u"200"_s, u"Hello"_s});
    QCOMPARE(written.exitCode, kSuccess);
    QVERIFY(written.err.isEmpty());

    const std::vector<std::uint8_t> card16 = sim_->memory(Memory::Card16);
    // Checks the card itself before the program reads it back, so the two steps are proven
    // separately.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(card16.data()) + 200, 5),
             QByteArray("Hello"));

    const Outcome read =
        runProgram({u"--port1"_s, kSim, u"--device"_s, u"16bit"_s, u"--read"_s, u"200"_s});
    QCOMPARE(read.exitCode, kSuccess);
    // The read covers 200 to 209: five characters written, then five blanks.
    QCOMPARE(read.out, QByteArray("Hello") + blankText(5) + '\n');
    // The other memories are untouched.
    const Outcome other = runProgram({u"--port1"_s, kSim, u"--read"_s, u"200"_s, u"--raw"_s});
    // No --device is given, which selects the 8-bit card. It holds none of the known blocks at
    // 200, so ten blank bytes are expected.
    QCOMPARE(other.out, blank(10));
}

void TestScriptedRun::textRoundTrip()
{
    // Written from a UTF-8 command line, é goes to the card as the one byte 0xE9 and reads
    // back as the same UTF-8 text; --raw gives the byte itself.
    startReader(Reader::Normal);
    const Outcome written =
        runProgram({u"--port1"_s, kSim, u"--write"_s, u"5"_s, QStringLiteral("\u00e9")});
    QCOMPARE(written.exitCode, kSuccess);
    // The two UTF-8 bytes of é must become one command with one data byte, not two writes.
    QCOMPARE(QByteArray::fromStdString(sim_->received()), QByteArray("y0005\xe9\r"));

    const Outcome read = runProgram({u"--port1"_s, kSim, u"--read"_s, u"5"_s});
    QCOMPARE(read.exitCode, kSuccess);
    // The letters of the card start at 12.
    QCOMPARE(read.out, QByteArray("\xc3\xa9") + blankText(kLettersAt - 6) + "abc\n");
    QCOMPARE(QString::fromUtf8(read.out).left(1), QStringLiteral("\u00e9"));

    const Outcome raw = runProgram({u"--port1"_s, kSim, u"--read"_s, u"5"_s, u"--raw"_s});
    // The same ten bytes without conversion: 0xE9 stays a single byte.
    QCOMPARE(raw.out, QByteArray("\xe9") + blank(kLettersAt - 6) + "abc");

    // Bytes 0x80 to 0x9F print as code page 1252's characters, and those characters, pasted
    // back onto a command line, write the same bytes.
    sim_->clearReceived();
    const QString codePage = QStringLiteral("\u20ac\u0152\u2122");
    const Outcome pasted = runProgram({u"--port1"_s, kSim, u"--write"_s, u"5"_s, codePage});
    QCOMPARE(pasted.exitCode, kSuccess);
    // The characters U+20AC, U+0152 and U+2122 go out as 0x80, 0x8C and 0x99, one address each.
    QCOMPARE(QByteArray::fromStdString(sim_->received()),
             QByteArray("y0005\x80\ry0006\x8C\ry0007\x99\r"));
    const Outcome shown = runProgram({u"--port1"_s, kSim, u"--read"_s, u"5"_s});
    // Only the beginning is compared, because the read also returns the seven addresses after the
    // three written.
    QVERIFY2(QString::fromUtf8(shown.out).startsWith(codePage), shown.out.constData());
}

void TestScriptedRun::deviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("received");

    // Every name a memory goes by reaches the same memory, by its own letter.
    QTest::newRow("8bit") << "8bit" << readCommands('x', 0);
    QTest::newRow("card8") << "card8" << readCommands('x', 0);
    // The letters of the 16-bit card and the internal memory differ only in case, r and R, so the
    // exact comparison of the commands is what tells them apart.
    QTest::newRow("16bit") << "16bit" << readCommands('r', 0);
    QTest::newRow("card16") << "card16" << readCommands('r', 0);
    QTest::newRow("eeprom") << "eeprom" << readCommands('R', 0);
    QTest::newRow("eprom") << "eprom" << readCommands('R', 0);
    QTest::newRow("internal") << "internal" << readCommands('R', 0);
}

void TestScriptedRun::deviceNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, received);

    startReader(Reader::Normal);
    const Outcome outcome =
        runProgram({u"--port1"_s, kSim, u"--device"_s, name, u"--read"_s, u"0"_s});
    QCOMPARE(outcome.exitCode, kSuccess);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
}

void TestScriptedRun::traceAppended()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("trace.txt"));
    startReader(Reader::Normal);

    // A first run replaces what the file held; the next ones with --trace-append add to it.
    QFile old(file);
    // Gives the file old content, so that a first run that appended would be noticed. It is closed
    // before the program starts, which also flushes the text to disk.
    QVERIFY(old.open(QIODevice::WriteOnly));
    QVERIFY(old.write("left from before\n") > 0);
    old.close();
    QCOMPARE(runProgram({u"--port1"_s, kSim, u"--trace-file"_s, file, u"--identify"_s}).exitCode,
             kSuccess);
    QCOMPARE(runProgram({u"--port1"_s, kSim, u"--trace-file"_s, file, u"--trace-append"_s,
                         u"--read"_s, u"12"_s})
                 .exitCode,
             kSuccess);
    // Here --trace-append stands before --trace-file: the order of the two must not matter.
    QCOMPARE(
        runProgram({u"--port1"_s, kSim, u"--trace-append"_s, u"--trace-file"_s, file, u"--dump"_s})
            .exitCode,
        kSuccess);

    const QString text = QString::fromUtf8(FileContent::read(file));
    QVERIFY2(!text.isEmpty(), qPrintable(file));
    QVERIFY2(!text.contains(QStringLiteral("left from before")), qPrintable(text));
    // A run's trace opens with a line of three dashes and the operation's name. The multiline
    // option lets ^ match at the start of each line, and the capture takes the name.
    const QRegularExpression runs(QStringLiteral("^--- (\\S+) "),
                                  QRegularExpression::MultilineOption);
    QStringList operations;
    for (const QRegularExpressionMatch &match : runs.globalMatch(text))
        operations << match.captured(1);
    // Comparing the whole list checks both that no run was lost and that they stand in the order
    // they were made.
    QCOMPARE(operations, (QStringList{u"identify"_s, u"read"_s, u"dump"_s}));
    QVERIFY2(text.startsWith(QStringLiteral("--- identify ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("->  V<CR>")));
    QVERIFY(text.contains(QStringLiteral("->  x0012<CR>")));
    QVERIFY(text.contains(QStringLiteral("->  -<CR>")));
    // One closing line per run shows that each trace was written to its end.
    QCOMPARE(text.count(QStringLiteral("close\n")), 3);
}

// Starts the tests with a core application and no GUI, so the test itself runs without a display
// too. The slots defined below are already declared in the class.
QTEST_GUILESS_MAIN(TestScriptedRun)
#include "tst_scriptedrun.moc"

void TestScriptedRun::stopped_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("where");

    const QStringList write{u"--write"_s, QString::number(kStoppedWriteAt),
                            QString::fromLatin1(kStoppedWrite)};
    // Commands one to three write addresses 16, 17 and 18. The fourth, for address 19, is left
    // without an answer, so three characters count as written.
    const QString written =
        QStringLiteral("Stopped at address 19 of the 8bit memory: 3 of 10 characters written.");
    QTest::newRow("write, SIGHUP") << write << 'y' << int(SIGHUP) << written;
    QTest::newRow("write, SIGQUIT") << write << 'y' << int(SIGQUIT) << written;
    QTest::newRow("write, SIGTERM") << write << 'y' << int(SIGTERM) << written;
    // The fourth address from 30 is 33. The text ends after the colon, so the count that follows
    // is left unchecked.
    QTest::newRow("read, Ctrl-C") << QStringList{u"--read"_s, u"30"_s} << 'x' << int(SIGINT)
                                  << QStringLiteral("Stopped at address 33 of the 8bit memory: ");
}

void TestScriptedRun::stopped()
{
    // The fourth command is never answered, and the program is stopped while it waits: the wait
    // ends, nothing more is sent, and the run says where it stopped.
    QFETCH(QStringList, arguments);
    QFETCH(char, letter);
    QFETCH(int, signalNumber);
    QFETCH(QString, where);
    constexpr int kStopAt = 4;
    // Limits both the responder's wait for the process number and the wait for the program to end,
    // so a failure cannot hang the test.
    constexpr std::chrono::milliseconds kStopTimeout{10000};

    startReader(Reader::Normal);
    // Taken before the program runs, as the base for the memory expected after the stop.
    const std::vector<std::uint8_t> before = sim_->memory(Memory::Card8);
    // Shared with the responder, which sim_ keeps after this function has returned. Atomic because
    // the emulator answers while this thread is blocked waiting for the program.
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto seen = std::make_shared<std::atomic<int>>(0);
    sim_->setResponder([=](const std::string &command) -> std::optional<SimReply> {
        // Commands with another letter are not counted. The first three that match get the
        // emulator's normal answer, and the fourth goes on to the stop.
        if (command.front() != letter || ++*seen != kStopAt)
            return std::nullopt;
        // The program's number is stored as soon as it has started, before it can send much.
        const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        while (pid->load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The check for a positive number matters: kill() with 0 would signal the test's own
        // process group.
        if (const pid_t program = pid->load(); program > 0)
            ::kill(program, signalNumber);
        // Leaves the program waiting for a status, so that the signal has to end the wait.
        return SimReply::silence();
    });
    for (QString &argument : arguments)
        argument.replace(kSim, QString::fromStdString(sim_->devicePath()));
    QProcess process;
    StopSignals::start(process, QStringLiteral(ZEM_CARDTEST_PATH),
                       QStringList{u"--port1"_s, QString::fromStdString(sim_->devicePath())} +
                           arguments);
    QVERIFY2(process.waitForStarted(), "the program did not start");
    // The process number is valid only after the start, and storing it releases a responder that
    // is already waiting for it.
    pid->store(pid_t(process.processId()));
    QVERIFY2(process.waitForFinished(int(kStopTimeout.count())), "the stopped run did not end");
    // QProcess reports a crash for a program killed by a signal, so a normal exit shows that the
    // program caught it and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // All of it has to fit on one line: the signal's name at the front, the place of the stop
    // inside, and a single newline at the end.
    QVERIFY2(
        err.startsWith(
            QStringLiteral("zem-cardtest: stopped by %1: ").arg(StopSignals::name(signalNumber))) &&
            err.contains(where) && err.endsWith(QLatin1Char('\n')) &&
            err.count(QLatin1Char('\n')) == 1,
        qPrintable(err));
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    // The characters read before the stop are not printed as a partial result.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    // Nothing after the command the stop came at.
    const std::vector<std::string> commands = sim_->commands();
    // Four commands include the unanswered one, so neither a fifth nor a repeat was sent.
    QCOMPARE(int(commands.size()), kStopAt);
    if (letter == 'y') {
        std::vector<std::uint8_t> expected = before;
        // Only A, B and C are expected, at 16 to 18. Address 19 must still hold the h of the
        // letters, and the rest of the card is compared as well.
        std::copy_n(kStoppedWrite, kStopAt - 1, expected.begin() + kStoppedWriteAt);
        QCOMPARE(sim_->memory(Memory::Card8), expected);
    }
}
