// Whole-card images from the command line: the program run with --save-image, --load-image,
// --verify-image, --erase or --write-hex against the emulator served from this process. What
// the reader received, what the memory and the image file hold afterwards, what the program
// says and how it exits, when it is stopped too, and with "-" for the standard streams.

#include "expectedexit.h"
#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "metatypes.h"
#include "programrun.h"
#include "readersim.h"
#include "responders.h"
#include "stopsignals.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Memory = ReaderSim::Memory;
using SimReply = ReaderSim::Reply;
using Outcome = HeadlessProcess::Outcome;

namespace {

using namespace ProgramRun;

// Rows are built before init and startReader run, when neither the device nor the folder exists
// yet. They carry these placeholders, which are replaced just before the program starts or its
// messages are compared.
const QString kSim = kSimPlace;
const QString kFile = kFilePlace;
const QString kMissing = kMissingDevice;

// Every byte value, backwards.
QByteArray everyByteBackwards()
{
    // The first byte becomes 0xFF and the last 0x00. No byte keeps its place, since that would
    // need i = 255 - i, so this image differs from the plain order at all 256 addresses and a byte
    // that was not written shows.
    QByteArray bytes = ImageBytes::everyByte();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The pattern with the placeholder for the image file standing for this file.
QString withFile(const QString &pattern, const QString &file)
{
    // For the expected messages only. Arguments go through withPlaces, which fills in the reader's
    // device as well.
    return placed(pattern, kFile, file);
}

// What a standard stream of the program is, for the runs with "-".
enum class Stream {
    Default,  // the test's pipe, as a program it runs has it
    Pipe,     // a pipe that holds the row's input and then ends
    Unread,   // a pipe whose reader has gone
    Terminal, // a pseudo-terminal of the test's own
};

// How startReader sets up the emulator. The five answers are counted over the whole run, writes
// and read-backs together: an erase of three bytes gets its three writes and two of its read-backs
// answered.
enum class Reader {
    Normal,
    NoCard,
    SilentAfterFive, // answers five commands, then nothing
    Slow,            // each answer a few milliseconds late, so that a run lasts
};

// The second answer of a reader that answers every command twice comes this much after the first.
constexpr std::chrono::milliseconds kSecondAnswerAfter{3};

// Answers every read and write of the 8-bit card as the reader would, with memory's bytes, and
// the same again a little later: an answer that answers no command.
ReaderSim::Responder answeringTwice(const QByteArray &memory)
{
    // Returning nullopt leaves a command to the emulator's own answer. The bytes are captured by
    // value, so the responder does not depend on the caller's array.
    return [memory](const std::string &command) -> std::optional<SimReply> {
        // A command is a letter, four decimal digits, the data byte of a write, and a carriage
        // return. That makes 6 characters for a read such as x0013 and 7 for a write.
        const bool read = command.size() == std::size_t(6) && command.front() == 'x';
        const bool write = command.size() == std::size_t(7) && command.front() == 'y';
        if (!read && !write)
            return std::nullopt;
        std::string answer(1, ReaderSim::kGood);
        // A read is answered with the status and then the data byte, a write with the status
        // alone. For x0013 the substring is 0013, which stoi takes as decimal 13 despite the
        // leading zeros; the address must lie inside the given memory.
        if (read)
            answer += memory.at(std::stoi(command.substr(1, 4)));
        return SimReply::bytes(answer).then(answer, kSecondAnswerAfter);
    };
}

} // namespace

// Test data columns store their values in a QVariant, which needs both enums known to the
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace, and
// ahead of the first addColumn or QFETCH with the type.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Stream)

class TestImageRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runs_data();
    void runs();
    void roundTrip();
    void usage_data();
    void usage();
    void onlyTheGoodStatusCounts_data();
    void onlyTheGoodStatusCounts();
    void outOfStep_data();
    void outOfStep();
    void saveLeavesNoPartialFile_data();
    void saveLeavesNoPartialFile();
    void fileCannotBeWritten_data();
    void fileCannotBeWritten();
    void stopped_data();
    void stopped();
    void stopAfterTheImagesLastByte_data();
    void stopAfterTheImagesLastByte();
    void hangUpIgnoredUnderNohup();
    void progressOnAPipe();
    void progressOnATerminal();
    void trace();
    void standardStreams_data();
    void standardStreams();
    void stopEndsTheWaitForTheStandardInput();

private:
    // Must run before withPlaces or runProgram in every test, because both read the device path
    // from sim_.
    void startReader(Reader reader);
    QStringList withPlaces(QStringList arguments) const;
    Outcome runProgram(const QStringList &arguments,
                       const HeadlessProcess::ChildSetup &inChild = {});

    // Replaced by each startReader, so no commands, memory or responder carry over from one row to
    // the next. It stays alive after a test function returns, and so do the callbacks given to it.
    std::unique_ptr<ReaderSim> sim_;
    // One folder for each row. Tests list its entries to prove that nothing was left beside the
    // image.
    std::unique_ptr<QTemporaryDir> dir_;
    // Only a path: no file exists there until a test writes it or the program saves it.
    QString file_;
};

void TestImageRun::init()
{
    // Assigning the new folder destroys the old one and removes what the previous row left in it.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    file_ = dir_->filePath(QStringLiteral("card.bin"));
}

void TestImageRun::startReader(Reader reader)
{
    ReaderSim::Options options;
    options.cardInserted = reader != Reader::NoCard;
    if (reader == Reader::Slow)
        options.replyDelay = std::chrono::milliseconds(3);
    sim_ = std::make_unique<ReaderSim>(options);
    std::string error;
    QVERIFY2(sim_->start(&error), error.c_str());
    // Address n holds the value n, so a wrong address shows up as a wrong byte, and the carriage
    // return value sits at address 13 in the middle of the data.
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(ImageBytes::everyByte()));
    if (reader == Reader::SilentAfterFive) {
        // The list of fixed replies is empty, so the function decides from the first command on.
        // Its index starts at 0: commands 0 to 4 go to the emulator and the sixth is the first to
        // meet silence.
        sim_->setResponder(inTurn({}, [](int index) -> std::optional<SimReply> {
            if (index >= 5)
                return SimReply::silence();
            return std::nullopt;
        }));
    }
}

QStringList TestImageRun::withPlaces(QStringList arguments) const
{
    // Works on the by-value copy of the list and replaces inside each argument, so the row's own
    // list keeps its placeholders.
    for (QString &argument : arguments) {
        argument.replace(kSim, QString::fromStdString(sim_->devicePath()));
        argument.replace(kFile, file_);
    }
    return arguments;
}

Outcome TestImageRun::runProgram(const QStringList &arguments,
                                 const HeadlessProcess::ChildSetup &inChild)
{
    return HeadlessProcess::run(QStringLiteral(ZEM_CARDTEST_PATH), withPlaces(arguments), inChild);
}

void TestImageRun::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Reader>("reader");
    // The image file before the run; null: none.
    QTest::addColumn<QByteArray>("fileBefore");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errPattern");
    QTest::addColumn<QByteArray>("received");
    // What the file and the memory hold afterwards; null file: none.
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<Memory>("memory");
    QTest::addColumn<QByteArray>("memoryAfter");

    const QStringList port1{u"--port1"_s, kSim};
    // A null array, which isNull tells apart from the empty QByteArray(""). In the file columns
    // null means that there is no file, while an empty array is a file without bytes. For received
    // it simply means that no command was sent.
    const QByteArray none;
    const QString quiet;
    const QByteArray all = ImageBytes::everyByte();
    const QByteArray backwards = everyByteBackwards();
    // The number of bytes from address 300 to the card's end. Taking away the 256 written ones
    // leaves the blank tail, so the load row below can spell out the whole card.
    const int card16Rest = int(ReaderSim::kCard16Size) - 300;

    QTest::newRow("save, a dump's worth by default")
        << port1 + QStringList{u"--save-image"_s, kFile} << Reader::Normal << none << kSuccess
        << quiet << ImageBytes::reads('x', 0, ImageBytes::kByteValues) << all << Memory::Card8
        << all;
    QTest::newRow("save, a range")
        << port1 +
               QStringList{u"--save-image"_s, kFile, u"--from"_s, u"10"_s, u"--length"_s, u"5"_s}
        << Reader::Normal << none << kSuccess << quiet << ImageBytes::reads('x', 10, 5)
        << all.mid(10, 5) << Memory::Card8 << all;
    // The byte at address 13 is a carriage return, which elsewhere ends a reply; it has to arrive
    // as data. The one-byte result also shows that the longer old content was replaced and not
    // overwritten in part.
    QTest::newRow("save, over an existing file")
        << port1 +
               QStringList{u"--save-image"_s, kFile, u"--from"_s, u"13"_s, u"--length"_s, u"1"_s}
        << Reader::Normal << QByteArray("old content") << kSuccess << quiet
        << ImageBytes::reads('x', 13, 1) << QByteArray("\r") << Memory::Card8 << all;

    // The letters follow the device: x and y read and write the 8-bit card, r and w the 16-bit
    // card, R and W the eeprom. The expected traffic has all the writes first and the read-back
    // after them, not a check after each byte.
    QTest::newRow("load, every byte value, read back")
        << port1 + QStringList{u"--device"_s, u"16bit"_s,  u"--load-image"_s,
                               kFile,         u"--from"_s, u"300"_s}
        << Reader::Normal << all << kSuccess << quiet
        << ImageBytes::writes('w', 300, all) + ImageBytes::reads('r', 300, ImageBytes::kByteValues)
        << all << Memory::Card16 << blank(300) + all + blank(card16Rest - ImageBytes::kByteValues);
    // Only writes are expected, with no read after them. As the image differs from the card at
    // every address, the final memory proves that each byte was written.
    QTest::newRow("load, no verify")
        << port1 + QStringList{u"--load-image"_s, kFile, u"--no-verify"_s} << Reader::Normal
        << backwards << kSuccess << quiet << ImageBytes::writes('y', 0, backwards) << backwards
        << Memory::Card8 << backwards;
    // The file's first byte is compared with address 100, and the file's size, 50, sets how much
    // is read.
    QTest::newRow("verify, alike")
        << port1 + QStringList{u"--verify-image"_s, kFile, u"--from"_s, u"100"_s} << Reader::Normal
        << all.mid(100, 50) << kSuccess << quiet << ImageBytes::reads('x', 100, 50)
        << all.mid(100, 50) << Memory::Card8 << all;
    // Two differences. At 13 the file has 0x41 where the memory holds 0x0D, and at 0x40 it has a
    // carriage return where the memory holds 0x40. The message describes only the first but counts
    // both, so the reads must go on to the end after a mismatch.
    QByteArray differing = all;
    differing[0x0D] = 'A';
    differing[0x40] = '\r';
    QTest::newRow("verify, differs")
        << port1 + QStringList{u"--verify-image"_s, kFile} << Reader::Normal << differing
        << kFailure
        << exactly(QStringLiteral("zem-cardtest: the 8bit memory differs from {file} at address "
                                  "13: {file} has 0x41, the memory 0x0D; 2 of 256 bytes differ\n"))
        << ImageBytes::reads('x', 0, ImageBytes::kByteValues) << differing << Memory::Card8 << all;

    // Addresses 250 to 255, so the range ends exactly at the card's last address and has to be
    // accepted.
    QTest::newRow("erase") << port1 + QStringList{u"--erase"_s, u"--from"_s, u"250"_s,
                                                  u"--length"_s, u"6"_s}
                           << Reader::Normal << none << kSuccess << quiet
                           << ImageBytes::writes('y', 250, blank(6)) +
                                  ImageBytes::reads('x', 250, 6)
                           << none << Memory::Card8 << all.left(250) + blank(6);
    // The fill byte equals the character that ends a command. The write must still carry it as the
    // data byte, ahead of the ending one.
    QTest::newRow("erase with a fill byte")
        << port1 + QStringList{u"--erase"_s,  u"--fill"_s, u"0x0D"_s,
                               u"--length"_s, u"3"_s,      u"--no-verify"_s}
        << Reader::Normal << none << kSuccess << quiet << ImageBytes::writes('y', 0, "\r\r\r")
        << none << Memory::Card8 << QByteArray("\r\r\r") + all.mid(3);
    // The bytes are H, e, NUL and 0xFF. The explicit size 4 keeps the expected array from ending
    // at the NUL.
    QTest::newRow("write hex") << port1 + QStringList{u"--device"_s, u"eeprom"_s, u"--write-hex"_s,
                                                      u"1020"_s, u"48 65 00 FF"_s}
                               << Reader::Normal << none << kSuccess << quiet
                               << ImageBytes::writes('W', 1020, QByteArray("He\x00\xff", 4)) +
                                      ImageBytes::reads('R', 1020, 4)
                               << none << Memory::IntEprom
                               << blank(1020) + QByteArray("He\x00\xff", 4);

    const QString noCard = QStringLiteral("zem-cardtest: No Smart Card Inserted at address 0, ");
    // The first refusal ends the run: one read was sent, no byte counts as read and no file
    // appears.
    QTest::newRow("save, no card")
        << port1 + QStringList{u"--save-image"_s, kFile} << Reader::NoCard << none << kFailure
        << exactly(noCard + u"after reading 0 of 256 bytes\n"_s) << ImageBytes::reads('x', 0, 1)
        << none << Memory::Card8 << all;
    // One write was sent and refused, so the card stays as it was and the image file is left
    // alone.
    QTest::newRow("load, no card")
        << port1 + QStringList{u"--load-image"_s, kFile} << Reader::NoCard << backwards << kFailure
        << exactly(noCard + u"after writing 0 of 256 bytes\n"_s)
        << ImageBytes::writes('y', 0, backwards.left(1)) << backwards << Memory::Card8 << all;
    const QString silent =
        QStringLiteral("zem-cardtest: Error Communicating with Smart Card at address 5, ");
    // Six reads are on the line but only five were answered. The count names the finished bytes,
    // and the address, 5, is the one that got no answer.
    QTest::newRow("save, reader silent in the middle")
        << port1 + QStringList{u"--save-image"_s, kFile} << Reader::SilentAfterFive << none
        << kFailure << exactly(silent + u"after reading 5 of 256 bytes\n"_s)
        << ImageBytes::reads('x', 0, 6) << none << Memory::Card8 << all;
    // The sixth write was sent but met silence in place of the emulator's handling, so only the
    // first five addresses hold the image and address 5 keeps its old byte.
    QTest::newRow("load, reader silent in the middle")
        << port1 + QStringList{u"--load-image"_s, kFile} << Reader::SilentAfterFive << backwards
        << kFailure << exactly(silent + u"after writing 5 of 256 bytes\n"_s)
        << ImageBytes::writes('y', 0, backwards.left(6)) << backwards << Memory::Card8
        << backwards.left(5) + all.mid(5);
    QTest::newRow("verify, reader silent in the middle")
        << port1 + QStringList{u"--verify-image"_s, kFile} << Reader::SilentAfterFive << all
        << kFailure << exactly(silent + u"after reading 5 of 256 bytes\n"_s)
        << ImageBytes::reads('x', 0, 6) << all << Memory::Card8 << all;
    // Three writes and two reads use up the five answers, so the read of address 2 is the one
    // without a reply. The message then tells the writing, which is complete, from the reading
    // back, which is not.
    QTest::newRow("erase, reader silent while reading back")
        << port1 + QStringList{u"--erase"_s, u"--length"_s, u"3"_s} << Reader::SilentAfterFive
        << none << kFailure
        << exactly(QStringLiteral("zem-cardtest: Error Communicating with Smart Card at address "
                                  "2, after writing all 3 bytes and reading back 2 of them\n"))
        << ImageBytes::writes('y', 0, blank(3)) + ImageBytes::reads('x', 0, 3) << none
        << Memory::Card8 << blank(3) + all.mid(3);
    // The end of the message is the system's reason, so the pattern accepts whatever text fills
    // the rest of that one line.
    QTest::newRow("unable to open port")
        << QStringList{u"--port1"_s, kMissing, u"--save-image"_s, kFile} << Reader::Normal << none
        << kFailure << exactly(u"zem-cardtest: unable to open port: "_s) + u"[^\n]+\n"_s << none
        << none << Memory::Card8 << all;
    QTest::newRow("image file missing")
        << port1 + QStringList{u"--load-image"_s, kFile} << Reader::Normal << none << kFailure
        << exactly(u"zem-cardtest: cannot read {file}: "_s) + u"[^\n]+\n"_s << none << none
        << Memory::Card8 << all;
}

void TestImageRun::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(Reader, reader);
    QFETCH(QByteArray, fileBefore);
    QFETCH(int, exitCode);
    QFETCH(QString, errPattern);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, fileAfter);
    QFETCH(Memory, memory);
    QFETCH(QByteArray, memoryAfter);

    startReader(reader);
    // An empty file must still be created, hence the test for null and not for empty.
    if (!fileBefore.isNull())
        QVERIFY(FileContent::write(file_, fileBefore));
    const Outcome outcome = runProgram(arguments);

    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(matches(withFile(errPattern, file_), err), qPrintable(err));
    // All commands are compared as one string, which fixes their order and rules out repeated,
    // missing or additional ones.
    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
    QCOMPARE(QFileInfo::exists(file_), !fileAfter.isNull());
    if (!fileAfter.isNull())
        QCOMPARE(FileContent::read(file_), fileAfter);
    // Only as many bytes as the row lists are compared, so a row may describe just the start of a
    // larger memory.
    QCOMPARE(ImageBytes::fromMemory(sim_->memory(memory)).left(memoryAfter.size()), memoryAfter);
    // Nothing is left beside the image.
    const QStringList left = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Any other entry, such as a temporary file of an unfinished save, makes the lists differ.
    QCOMPARE(left, QFileInfo::exists(file_) ? QStringList{u"card.bin"_s} : QStringList());
}

void TestImageRun::roundTrip()
{
    // Saved from the 16-bit card, loaded onto the internal memory, checked there, and a save
    // of that is the same file again.
    startReader(Reader::Normal);
    // 512 bytes, each value twice and in two orders, so a save that stopped after the default 256
    // bytes or repeated its first half would be noticed.
    QByteArray image = ImageBytes::everyByte() + everyByteBackwards();
    sim_->setMemory(Memory::Card16, ImageBytes::toMemory(blank(1000) + image));
    const QString copy = dir_->filePath(QStringLiteral("copy.bin"));

    Outcome outcome = runProgram({u"--port1"_s, kSim, u"--device"_s, u"16bit"_s, u"--save-image"_s,
                                  kFile, u"--from"_s, u"1000"_s, u"--length"_s, u"512"_s});
    QCOMPARE(outcome.exitCode, kSuccess);
    QCOMPARE(FileContent::read(file_), image);
    // Saved from address 1000 but loaded at 0: the file holds only the bytes and does not remember
    // where they came from. The same emulator serves all four runs, so its memories persist
    // between them.
    outcome =
        runProgram({u"--port1"_s, kSim, u"--device"_s, u"eeprom"_s, u"--load-image"_s, kFile});
    QCOMPARE(outcome.exitCode, kSuccess);
    outcome =
        runProgram({u"--port1"_s, kSim, u"--device"_s, u"eeprom"_s, u"--verify-image"_s, kFile});
    QCOMPARE(outcome.exitCode, kSuccess);
    // Goes to a second file, because saving over the first would leave nothing to compare the
    // result with.
    outcome = runProgram({u"--port1"_s, kSim, u"--device"_s, u"eeprom"_s, u"--save-image"_s, copy,
                          u"--length"_s, u"512"_s});
    QCOMPARE(outcome.exitCode, kSuccess);
    QCOMPARE(FileContent::read(copy), image);
    // Looks into the emulator's memory directly, so the test does not rest on the program's own
    // reading alone.
    QCOMPARE(ImageBytes::fromMemory(sim_->memory(Memory::IntEprom)).left(512), image);
}

void TestImageRun::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The image file before the run; null: none.
    QTest::addColumn<QByteArray>("fileBefore");
    // A piece of the message as plain text, not a pattern; only the placeholder for the file is
    // replaced in it.
    QTest::addColumn<QString>("errHas");

    const QByteArray none;
    const QStringList save{u"--save-image"_s, kFile};
    QTest::newRow("address above 32767") << save + QStringList{u"--from"_s, u"32768"_s} << none
                                         << "Option 'from' takes an address from 0 to 32767, "
                                            "not '32768'.";
    QTest::newRow("address not a number")
        << save + QStringList{u"--from"_s, u"ten"_s} << none << "not 'ten'";
    QTest::newRow("negative address") << save + QStringList{u"--from"_s, u"-1"_s} << none << "'-1'";
    QTest::newRow("length 0") << save + QStringList{u"--length"_s, u"0"_s} << none
                              << "Option 'length' takes a number of bytes from 1 to 32768, not "
                                 "'0'.";
    QTest::newRow("length not a number")
        << save + QStringList{u"--length"_s, u"1k"_s} << none << "'1k'";
    // 200 + 57 - 1 = 256, one past the last address. A length of 56 would just fit.
    QTest::newRow("beyond the 8-bit card")
        << save + QStringList{u"--from"_s, u"200"_s, u"--length"_s, u"57"_s} << none
        << "The range does not fit: 57 bytes from address 200 go beyond the 8bit memory's last "
           "address, 255.";
    // Here the start itself lies outside, which has a message of its own.
    QTest::newRow("address beyond the 8-bit card")
        << QStringList{u"--erase"_s, u"--from"_s, u"256"_s, u"--length"_s, u"1"_s} << none
        << "the address 256 is beyond the 8bit memory's last address, 255";
    // The start and the length are each within their limits, but 32000 + 769 - 1 = 32768. Only the
    // check of the two together can refuse this.
    QTest::newRow("beyond the highest address")
        << QStringList{u"--device"_s, u"16bit"_s,    u"--erase"_s, u"--from"_s,
                       u"32000"_s,    u"--length"_s, u"769"_s}
        << none << "769 bytes from address 32000 go beyond the 16bit memory's last address, 32767";
    QTest::newRow("write-hex beyond the 8-bit card")
        << QStringList{u"--write-hex"_s, u"255"_s, u"00 01"_s} << none
        << "2 bytes from address 255";
    QTest::newRow("image longer than the card")
        << QStringList{u"--load-image"_s, kFile} << QByteArray(257, 'x')
        << "zem-cardtest: the image {file} does not fit: 257 bytes from address 0 go beyond the "
           "8bit memory's last address, 255\n";
    // Only the start of a long file is read, but the message gives its whole size.
    QTest::newRow("image far longer than any memory")
        << QStringList{u"--load-image"_s, kFile} << QByteArray(40000, 'x')
        << "zem-cardtest: the image {file} does not fit: 40000 bytes from address 0 go beyond the "
           "8bit memory's last address, 255\n";
    // 32760 + 9 - 1 = 32768, one past the highest address. The length comes from the file, so this
    // can be found out only after looking at it.
    QTest::newRow("image longer than the range left")
        << QStringList{u"--device"_s, u"16bit"_s,  u"--verify-image"_s,
                       kFile,         u"--from"_s, u"32760"_s}
        << QByteArray(9, 'x') << "9 bytes from address 32760 go beyond";
    // A non-null empty array, so the file does exist and the run gets past opening it.
    QTest::newRow("empty image to load")
        << QStringList{u"--load-image"_s, kFile} << QByteArray("")
        << "zem-cardtest: the image {file} is empty: it has no byte to write\n";
    QTest::newRow("empty image to verify")
        << QStringList{u"--verify-image"_s, kFile} << QByteArray("") << "no byte to compare";
    QTest::newRow("no file name") << QStringList{u"--save-image"_s, u""_s} << none
                                  << "Option 'save-image' needs a file.";
    QTest::newRow("bad hex") << QStringList{u"--write-hex"_s, u"0"_s, u"48 6"_s} << none
                             << "takes the bytes as pairs of hex digits";
    QTest::newRow("hex bytes missing")
        << QStringList{u"--write-hex"_s, u"0"_s} << none << "needs an ADDRESS and the BYTES";
    QTest::newRow("hex with an address above 32767")
        << QStringList{u"--write-hex"_s, u"40000"_s, u"00"_s} << none << "not '40000'";
    QTest::newRow("fill above 255")
        << QStringList{u"--erase"_s, u"--fill"_s, u"256"_s} << none << "Option 'fill' takes a byte";
    QTest::newRow("fill in bad hex")
        << QStringList{u"--erase"_s, u"--fill"_s, u"0xG0"_s} << none << "'0xG0'";
    // An option that has no effect on the chosen command is refused and not ignored; the rows
    // after this one do the same for the other options.
    QTest::newRow("fill without erase")
        << save + QStringList{u"--fill"_s, u"0"_s} << none << "Option 'fill' goes with --erase.";
    QTest::newRow("length with load")
        << QStringList{u"--load-image"_s, kFile, u"--length"_s, u"4"_s} << QByteArray("abcd")
        << "Option 'length' goes with";
    QTest::newRow("no-verify with save")
        << save + QStringList{u"--no-verify"_s} << none << "Option 'no-verify' goes with";
    QTest::newRow("from with write-hex")
        << QStringList{u"--write-hex"_s, u"0"_s, u"00"_s, u"--from"_s, u"4"_s} << none
        << "Option 'from' does not go with --write-hex";
    QTest::newRow("from without a command")
        << QStringList{u"--from"_s, u"4"_s} << none << "Option 'from' goes with --save-image";
    QTest::newRow("progress without a command")
        << QStringList{u"--progress"_s} << none << "Option 'progress' goes with";
    QTest::newRow("two image commands") << save + QStringList{u"--erase"_s} << none << "only one";
    QTest::newRow("an image command and a read")
        << save + QStringList{u"--read"_s, u"0"_s} << none << "only one";
    QTest::newRow("hex output") << save + QStringList{u"--hex"_s} << none
                                << "Option 'hex' does not go with the image commands";
    QTest::newRow("an argument too many") << save + QStringList{u"extra"_s} << none << "'extra'";
    QTest::newRow("list-ports") << QStringList{u"--list-ports"_s, u"--from"_s, u"3"_s} << none
                                << "list-ports";
}

void TestImageRun::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, fileBefore);
    QFETCH(QString, errHas);

    startReader(Reader::Normal);
    if (!fileBefore.isNull())
        QVERIFY(FileContent::write(file_, fileBefore));
    // The port is valid and a reader is waiting behind it, so the empty record checked below comes
    // from the refusal and not from a missing device.
    const Outcome outcome = runProgram(QStringList{u"--port1"_s, kSim} + arguments);
    QCOMPARE(outcome.exitCode, kUsageError);
    QVERIFY(outcome.out.isEmpty());
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(err.contains(QString(errHas).replace(kFile, file_)), qPrintable(err));
    QVERIFY(sim_->received().empty());
    // A file of the run's is as it was, or still not there.
    QCOMPARE(FileContent::read(file_), fileBefore.isNull() ? QByteArray() : fileBefore);
    QCOMPARE(QFileInfo::exists(file_), !fileBefore.isNull());
}

void TestImageRun::onlyTheGoodStatusCounts_data()
{
    // The reader answers the command for address 12 with this status (and, to a read, a data
    // byte after it); every other command as its own.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errPattern");

    // Five bytes from address 10: the third is the one answered oddly.
    const QStringList save{u"--port1"_s, kSim,    u"--save-image"_s, kFile,
                           u"--from"_s,  u"10"_s, u"--length"_s,     u"5"_s};
    const QStringList verify{u"--port1"_s, kSim, u"--verify-image"_s, kFile, u"--from"_s, u"10"_s};
    const QStringList load{u"--port1"_s, kSim, u"--load-image"_s, kFile, u"--from"_s, u"10"_s};
    const QString reading = QStringLiteral("after reading 2 of 5 bytes\n");
    const QString writing = QStringLiteral("after writing 2 of 5 bytes\n");
    // Builds the whole expected message from the status as shown in hex and the progress reached.
    // The text goes through exactly, so that its characters are not read as pattern signs.
    const auto refused = [](const char *byte, const QString &reached) {
        return exactly(QStringLiteral("zem-cardtest: status %1 in place of 0x05 at address 12, ")
                           .arg(QLatin1String(byte)) +
                       reached);
    };
    QTest::newRow("save, a letter for the read status")
        << save << QByteArray("A") << kFailure << refused("0x41", reading);
    QTest::newRow("save, 0xFF for the read status, as the rest of a dump brings")
        << save << QByteArray("\xFF") << kFailure << refused("0xFF", reading);
    QTest::newRow("save, the write's error code for the read status")
        << save << QByteArray("\x02") << kFailure << refused("0x02", reading);
    QTest::newRow("save, a carriage return alone for the read status")
        << save << QByteArray("\r") << kFailure << refused("0x0D", reading);
    QTest::newRow("verify, a letter for the read status")
        << verify << QByteArray("A") << kFailure << refused("0x41", reading);
    QTest::newRow("load, a letter for the write status")
        << load << QByteArray("A") << kFailure << refused("0x41", writing);
    QTest::newRow("load, the read's error code for the write status")
        << load << QByteArray("\x01") << kFailure << refused("0x01", writing);
    // The reader may send a carriage return alone in place of a write's status.
    QTest::newRow("load, a carriage return alone for the write status")
        << load + QStringList{u"--no-verify"_s} << QByteArray("\r") << kSuccess << QString();
}

void TestImageRun::onlyTheGoodStatusCounts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, status);
    QFETCH(int, exitCode);
    QFETCH(QString, errPattern);

    startReader(Reader::Normal);
    const std::string answer = status.toStdString();
    sim_->setResponder([answer](const std::string &command) -> std::optional<SimReply> {
        // Compares the four digits after the command letter, so reads and writes of address 12
        // match alike and all others go to the emulator.
        if (command.compare(1, 4, "0012") != 0)
            return std::nullopt;
        const bool read = command.size() == std::size_t(6);
        return SimReply::bytes(read ? answer + 'Z' : answer);
    });
    // The same five bytes that the card holds at 10 to 14. A verify would therefore succeed if the
    // odd status were let through, and the file must read the same after every row.
    const QByteArray before = ImageBytes::everyByte().mid(10, 5);
    QVERIFY(FileContent::write(file_, before));
    const Outcome outcome = runProgram(arguments);

    QCOMPARE(outcome.exitCode, exitCode);
    const QString err = QString::fromUtf8(outcome.err);
    QVERIFY2(matches(withFile(errPattern, file_), err), qPrintable(err));
    // A save that failed leaves the file it found as it was.
    QCOMPARE(FileContent::read(file_), before);
}

void TestImageRun::outOfStep_data()
{
    // The reader answers every command twice. Each second answer is taken for the next
    // command's, and the answers that follow drift further and further behind their commands:
    // the image would be shifted.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fileBefore");

    // The unasked second answers are well-formed, each a good status and a byte. Checking the
    // status of each reply alone would therefore accept the shifted data.
    const QStringList save{u"--port1"_s, kSim, u"--save-image"_s, kFile, u"--from"_s, u"0"_s};
    QTest::newRow("save") << save + QStringList{u"--length"_s, u"8"_s} << false;
    // The emptying before a command never comes: only the line after the last one tells.
    QTest::newRow("save, one byte") << save + QStringList{u"--length"_s, u"1"_s} << false;
    QTest::newRow("verify") << QStringList{u"--port1"_s, kSim, u"--verify-image"_s, kFile} << true;
    QTest::newRow("load, no read-back")
        << QStringList{u"--port1"_s, kSim, u"--load-image"_s, kFile, u"--no-verify"_s} << true;
    QTest::newRow("load, read back")
        << QStringList{u"--port1"_s, kSim, u"--load-image"_s, kFile} << true;
}

void TestImageRun::outOfStep()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fileBefore);

    startReader(Reader::Normal);
    const QByteArray memory = ImageBytes::everyByte();
    // A true copy of the first eight bytes, so a failure must come from the additional answers and
    // not from a difference between file and memory.
    const QByteArray image = memory.left(8);
    sim_->setResponder(answeringTwice(memory));
    if (fileBefore)
        QVERIFY(FileContent::write(file_, image));
    const Outcome outcome = runProgram(arguments);

    QCOMPARE(outcome.exitCode, kFailure);
    const QString err = QString::fromUtf8(outcome.err);
    // How many bytes are found, and at which address, depends on when the second answers arrive,
    // so the pattern leaves the numbers and the word before or after open.
    QVERIFY2(matches(QStringLiteral("zem-cardtest: the reader sent [0-9]+ bytes? that answered no "
                                    "command (before|after) address [0-9]+: the line is out of "
                                    "step\n"),
                     err),
             qPrintable(err));
    // No image saved, and a file given is left as it was.
    QCOMPARE(QFileInfo::exists(file_), fileBefore);
    if (fileBefore)
        QCOMPARE(FileContent::read(file_), image);
}

void TestImageRun::saveLeavesNoPartialFile_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<bool>("existing");

    QTest::newRow("no card, no file before") << Reader::NoCard << false;
    QTest::newRow("no card, a file before") << Reader::NoCard << true;
    // Five bytes have been read by the time of the failure, so a program that wrote the file as it
    // went would leave a short image here. The rows without a card fail before the first byte.
    QTest::newRow("silent in the middle, no file before") << Reader::SilentAfterFive << false;
    QTest::newRow("silent in the middle, a file before") << Reader::SilentAfterFive << true;
}

void TestImageRun::saveLeavesNoPartialFile()
{
    QFETCH(Reader, reader);
    QFETCH(bool, existing);

    startReader(reader);
    const QByteArray before("the image saved last week");
    if (existing)
        QVERIFY(FileContent::write(file_, before));
    const Outcome outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, kFile});
    QCOMPARE(outcome.exitCode, kFailure);
    QCOMPARE(QFileInfo::exists(file_), existing);
    if (existing)
        QCOMPARE(FileContent::read(file_), before);
    // Listing the folder also catches a temporary file under another name, which the check of the
    // image's own path would miss.
    const QStringList left = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(left, existing ? QStringList{u"card.bin"_s} : QStringList());
}

void TestImageRun::fileCannotBeWritten_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("folder missing") << "{dir}/no-such-folder/card.bin";
    // The path exists but is a folder, so looking for the parent folder alone would not reveal the
    // problem.
    QTest::newRow("a folder in its place") << "{dir}";
}

void TestImageRun::fileCannotBeWritten()
{
    QFETCH(QString, target);
    target.replace(QStringLiteral("{dir}"), dir_->path());

    startReader(Reader::Normal);
    const Outcome outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, target});
    QCOMPARE(outcome.exitCode, kFailure);
    const QString err = QString::fromUtf8(outcome.err);
    // The fixed part and the path are matched literally; the reason after the colon is the
    // system's and may be any text on one line.
    QVERIFY2(
        matches(exactly(u"zem-cardtest: cannot write "_s + target + u": "_s) + u"[^\n]+\n"_s, err),
        qPrintable(err));
    // Found out before a minute is spent on the card.
    QVERIFY(sim_->received().empty());
    QVERIFY(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestImageRun::stopped_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("errPattern");

    const QString save = QStringLiteral("--save-image");
    // How far the run gets depends on when the signal arrives, so the count is left open here and
    // checked against the commands afterwards. The total of 8192 comes from the length that the
    // test adds to every row.
    QTest::newRow("save, Ctrl-C")
        << QStringList{u"--save-image"_s, kFile} << int(SIGINT)
        << u"zem-cardtest: stopped by SIGINT after reading \\d+ of 8192 bytes; "_s +
               exactly(kFile) + u" was not written\n"_s;
    QTest::newRow("save, SIGTERM")
        << QStringList{u"--save-image"_s, kFile} << int(SIGTERM)
        << u"zem-cardtest: stopped by SIGTERM after reading \\d+ of 8192 bytes; "_s +
               exactly(kFile) + u" was not written\n"_s;
    // With no file to name, the message must say that nothing went out, and the test checks that
    // the output really is empty.
    QTest::newRow("save to the standard output, Ctrl-C")
        << QStringList{u"--save-image"_s, u"-"_s} << int(SIGINT)
        << QStringLiteral("zem-cardtest: stopped by SIGINT after reading \\d+ of 8192 bytes; "
                          "nothing was written to the standard output\n");
    QTest::newRow("save, SIGHUP")
        << QStringList{u"--save-image"_s, kFile} << int(SIGHUP)
        << u"zem-cardtest: stopped by SIGHUP after reading \\d+ of 8192 bytes; "_s +
               exactly(kFile) + u" was not written\n"_s;
    QTest::newRow("save, SIGQUIT")
        << QStringList{u"--save-image"_s, kFile} << int(SIGQUIT)
        << u"zem-cardtest: stopped by SIGQUIT after reading \\d+ of 8192 bytes; "_s +
               exactly(kFile) + u" was not written\n"_s;
    // An erase has no result file to report on. What it did to the card is what counts, so the
    // message ends with the number of bytes written.
    QTest::newRow("erase, SIGHUP") << QStringList{u"--erase"_s} << int(SIGHUP)
                                   << QStringLiteral("zem-cardtest: stopped by SIGHUP after "
                                                     "writing \\d+ of 8192 bytes\n");
    QTest::newRow("erase, Ctrl-C") << QStringList{u"--erase"_s} << int(SIGINT)
                                   << QStringLiteral("zem-cardtest: stopped by SIGINT after "
                                                     "writing \\d+ of 8192 bytes\n");
}

void TestImageRun::stopped()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);
    QFETCH(QString, errPattern);

    // With 3 ms for each answer the whole run would last more than 24 seconds, so a signal after
    // twenty commands falls well inside it.
    constexpr std::size_t kBeforeStop = 20;
    startReader(Reader::Slow);
    const QByteArray before = ImageBytes::everyByte();
    sim_->setMemory(Memory::Card16, ImageBytes::toMemory(before));
    QProcess process;
    StopSignals::start(process, QStringLiteral(ZEM_CARDTEST_PATH),
                       withPlaces(QStringList{u"--port1"_s, kSim, u"--device"_s, u"16bit"_s,
                                              u"--length"_s, u"8192"_s} +
                                  arguments));
    QVERIFY(process.waitForStarted());
    // Waiting for commands and not for a fixed time makes sure that the program has its signal
    // handling behind it and is in the middle of the transfer.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->commands().size() >= kBeforeStop, 10000);
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(process.waitForFinished(5000));
    // A signal that ends a process by its default action is reported as a crash, so this shows
    // that the program caught it and left by its own exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));

    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(matches(withFile(errPattern, file_), err), qPrintable(err));
    // Takes the first number before the word of: 23 from "after reading 23 of 8192 bytes". Without
    // a match it becomes 0 and fails the check below.
    const int reached =
        QRegularExpression(QStringLiteral("(\\d+) of")).match(err).captured(1).toInt();
    const std::vector<std::string> commands = sim_->commands();
    // The stop came between two bytes: the bytes it says were done were asked for, and at most
    // the one after them, whose answer it then did not wait for.
    QVERIFY2(reached >= int(kBeforeStop) - 1, qPrintable(err));
    QVERIFY2(int(commands.size()) == reached || int(commands.size()) == reached + 1,
             qPrintable(QStringLiteral("%1 commands").arg(commands.size())));
    QVERIFY(!QFileInfo::exists(file_));
    QVERIFY(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    if (arguments.contains(QStringLiteral("--erase"))) {
        const QByteArray after = ImageBytes::fromMemory(sim_->memory(Memory::Card16));
        // With 23 bytes reported, addresses 0 to 22 must be blank and those from 24 on unchanged.
        // Address 23 is left out, because its write may or may not have been carried out when the
        // stop came.
        QCOMPARE(after.left(reached), blank(reached));
        QCOMPARE(after.mid(reached + 1, before.size() - reached - 1), before.mid(reached + 1));
    }
    // The port is closed: it can be opened again at once, and nothing more comes in.
    const Outcome again = runProgram({u"--port1"_s, kSim, u"--identify"_s});
    QCOMPARE(again.exitCode, kSuccess);
}

void TestImageRun::stopAfterTheImagesLastByte_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("Ctrl-C") << int(SIGINT);
}

void TestImageRun::stopAfterTheImagesLastByte()
{
    // The stop comes once the whole image is on the disk, before it takes its name: nothing is
    // left for it to interrupt, so the image is kept, and the stop is still the run's end.
    QFETCH(int, signalNumber);
    startReader(Reader::Normal);
    const QByteArray memory = ImageBytes::everyByte();
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(memory));
    // An older image is in place, so the test also shows that the new one takes its name although
    // the stop came before that step.
    QVERIFY(FileContent::write(file_, QByteArrayLiteral("yesterday's image")));
    QProcess process;
    StopSignals::start(process, QStringLiteral(ZEM_CARDTEST_PATH),
                       withPlaces({u"--port1"_s, kSim, u"--save-image"_s, kFile}),
                       StopSignals::raisingAtFsync(signalNumber));
    QVERIFY2(process.waitForFinished(int(HeadlessProcess::kLongestRun.count())),
             "the save did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // All 256 bytes were read and the file was written, so the message says so, unlike that of a
    // save stopped on the way.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("zem-cardtest: stopped by %1 after reading 256 of 256 bytes; %2 was "
                            "written\n")
                 .arg(StopSignals::name(signalNumber), file_));
    // The image is complete, yet the exit code is still the one for the stop, so whoever started
    // the run can tell that it was interrupted.
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(signalNumber));
    QCOMPARE(FileContent::read(file_), memory);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(file_).fileName()});
}

void TestImageRun::hangUpIgnoredUnderNohup()
{
    // Started as nohup starts it, the run goes on when its terminal goes, to the whole image.
    constexpr int kLength = 64;
    // The hang-up comes at the twentieth of 64 commands, which leaves 44 bytes to read after it.
    constexpr int kHangUpAt = 20;
    startReader(Reader::Slow);
    const QByteArray memory = ImageBytes::everyByte().left(kLength);
    sim_->setMemory(Memory::Card8, ImageBytes::toMemory(ImageBytes::everyByte()));
    // Shared and atomic because the observer is kept by sim_, which outlives this function, and
    // may run while this function stores the process id. The lambda copies the pointers, so the
    // values live as long as it does.
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto seen = std::make_shared<std::atomic<int>>(0);
    auto hungUp = std::make_shared<std::atomic<bool>>(false);
    sim_->setCommandObserver([=](const std::string &) {
        // The count equals 20 just once, so one signal is sent at most. The id must be positive:
        // kill with 0 would signal the test's own process group.
        if (++*seen == kHangUpAt) {
            if (const pid_t program = pid->load(); program > 0)
                *hungUp = ::kill(program, SIGHUP) == 0;
        }
    });
    QProcess process;
    // An ignored signal stays ignored across exec, whereas a handler would be reset. The call runs
    // in the child, so the test process keeps its own setting.
    process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  withPlaces({u"--port1"_s, kSim, u"--save-image"_s, kFile, u"--length"_s,
                              QString::number(kLength)}));
    QVERIFY2(process.waitForStarted(), "the program did not start");
    // The id is known only after the start. Twenty answers at 3 ms each leave about 60 ms for
    // storing it, and the check of hungUp below fails if that was not enough.
    pid->store(pid_t(process.processId()));
    QVERIFY2(process.waitForFinished(int(HeadlessProcess::kLongestRun.count())),
             "the save did not end");
    // Without this check the test would pass even if no signal had ever been sent.
    QVERIFY(*hungUp);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Not even a message about the signal is expected, since for this run it did not happen.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), kSuccess);
    QCOMPARE(FileContent::read(file_), memory);
}

void TestImageRun::progressOnAPipe()
{
    startReader(Reader::Normal);
    // Silent on a pipe unless asked for.
    Outcome outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, kFile});
    QCOMPARE(outcome.exitCode, kSuccess);
    QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());

    outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, kFile, u"--progress"_s});
    QCOMPARE(outcome.exitCode, kSuccess);
    // The output ends with a newline, so the split leaves an empty last element. The last real
    // line is the one before it, and the loop below stops short of the empty one.
    const QList<QByteArray> lines = outcome.err.split('\n');
    QVERIFY2(lines.size() >= 2, outcome.err.constData());
    QCOMPARE(lines.constLast(), QByteArray());
    QVERIFY2(lines.at(lines.size() - 2).startsWith("256/256 bytes  100%"), outcome.err.constData());
    // The bracketed part is optional because a line with no byte done has neither a speed nor a
    // time left.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(matches(QStringLiteral("\\d+/256 bytes  \\d+%(  \\d+ B/s  \\d+:\\d\\d left)?"),
                         QString::fromUtf8(lines.at(i))),
                 lines.at(i).constData());
}

void TestImageRun::progressOnATerminal()
{
    startReader(Reader::Normal);
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_CLOEXEC keeps the master out of the program started below.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    // The other end cannot be opened until it has been granted and unlocked.
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // Held open here too, so that what the program wrote can be read after it ended.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);

    // The function runs in the child and puts the terminal in the place of standard error only;
    // standard output stays the test's pipe. No progress option is given, so the display must come
    // from finding a terminal there.
    const Outcome outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, kFile},
                                       [terminal] { ::dup2(terminal, STDERR_FILENO); });
    QCOMPARE(outcome.exitCode, kSuccess);

    QByteArray shown;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    // With the terminal's end still open here, a read after the last byte would block and not
    // report an end. Polling with no wait stops the loop as soon as nothing is left.
    while (::poll(&ready, 1, 0) > 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, got);
    }
    ::close(terminal);
    ::close(master);
    // Redrawn in place, the last one at the end, then the line ended.
    QVERIFY2(shown.startsWith("\r0/256 bytes") || shown.startsWith("\r1/256 bytes"),
             shown.constData());
    // The final state has to be drawn in place like the others, with a carriage return in front.
    QVERIFY2(shown.contains("\r256/256 bytes  100%"), shown.constData());
    // The program ends the line with a newline, which the terminal turns into a carriage return
    // and a newline on its way to the master.
    QVERIFY2(shown.endsWith(" left\x1b[K\r\n"), shown.constData());
    // A newline followed by a carriage return would mean that a line was ended and the progress
    // drawn again below it.
    QVERIFY(!shown.contains("\n\r"));
}

void TestImageRun::trace()
{
    startReader(Reader::Normal);
    const Outcome outcome = runProgram({u"--port1"_s, kSim, u"--save-image"_s, kFile, u"--from"_s,
                                        u"12"_s, u"--length"_s, u"2"_s, u"--trace"_s});
    QCOMPARE(outcome.exitCode, kSuccess);
    // Addresses 12 and 13 hold their own numbers, 0x0C and 0x0D, and the second of them is the
    // carriage return.
    QCOMPARE(FileContent::read(file_), QByteArray("\x0c\r"));
    const QString err = QString::fromUtf8(outcome.err);
    // The data byte 0x0D is the data, taken as the one byte that follows the status.
    QVERIFY2(matches(QStringLiteral("--- save image [^\n]*\n.*") + exactly(u"->  x0013<CR>\n"_s) +
                         u"[^\n]*"_s + exactly(u"<-  <05>  [character limit]\n"_s) + u"[^\n]*"_s +
                         exactly(u"<-  <CR>  [character limit]\n"_s) + u"[^\n]*"_s +
                         // The line stays quiet after the run's last reply.
                         exactly(u"<-    [then nothing more came]\n"_s) + u"[^\n]*close\n"_s,
                     err),
             qPrintable(err));
}

void TestImageRun::standardStreams_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Stream>("in");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Stream>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errPattern");
    QTest::addColumn<QByteArray>("received");
    // What the program wrote on its standard output, when it is the test's pipe.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<Memory>("memory");
    QTest::addColumn<QByteArray>("memoryAfter");

    const QStringList port1{u"--port1"_s, kSim};
    const QByteArray none;
    const QString quiet;
    const QByteArray all = ImageBytes::everyByte();
    const QByteArray backwards = everyByteBackwards();
    // The common end of both refusals. Its advice differs between reading and writing, so the rest
    // of the line is left open.
    const QString terminal =
        QStringLiteral("it is a terminal, and an image is raw bytes: send it [^\n]+\n");

    QTest::newRow("save to a pipe")
        << port1 + QStringList{u"--save-image"_s, u"-"_s} << Stream::Default << none
        << Stream::Default << kSuccess << quiet
        << ImageBytes::reads('x', 0, ImageBytes::kByteValues) << all << Memory::Card8 << all;
    // The output must be exactly the five bytes while the progress goes to the error output. A
    // single progress character in the wrong stream would spoil the image.
    QTest::newRow("save a range to a pipe, the progress on stderr")
        << port1 + QStringList{u"--save-image"_s, u"-"_s, u"--from"_s,    u"10"_s,
                               u"--length"_s,     u"5"_s, u"--progress"_s}
        << Stream::Default << none << Stream::Default << kSuccess
        << QStringLiteral("(\\d/5 bytes [^\n]*\n)+") << ImageBytes::reads('x', 10, 5)
        << all.mid(10, 5) << Memory::Card8 << all;
    // The whole card is read before the output is tried, hence the full set of reads. The message
    // also shows that the program outlives the broken pipe, whose signal would end it silently by
    // default.
    QTest::newRow("save into a pipe whose reader has gone")
        << port1 + QStringList{u"--save-image"_s, u"-"_s} << Stream::Default << none
        << Stream::Unread << kFailure
        << exactly(u"zem-cardtest: cannot write the image to the standard output: Broken pipe\n"_s)
        << ImageBytes::reads('x', 0, ImageBytes::kByteValues) << none << Memory::Card8 << all;
    // Refused before the reader is asked for anything, so no command is expected, unlike in the
    // row above.
    QTest::newRow("save onto a terminal")
        << port1 + QStringList{u"--save-image"_s, u"-"_s} << Stream::Default << none
        << Stream::Terminal << kFailure
        << exactly(u"zem-cardtest: cannot write the image to the standard output: "_s) + terminal
        << none << none << Memory::Card8 << all;
    // The pipe gives no size in advance, yet the traffic has to be the same as for a load from a
    // file.
    QTest::newRow("load from a pipe")
        << port1 + QStringList{u"--device"_s, u"16bit"_s,  u"--load-image"_s,
                               u"-"_s,        u"--from"_s, u"300"_s}
        << Stream::Pipe << all << Stream::Default << kSuccess << quiet
        << ImageBytes::writes('w', 300, all) + ImageBytes::reads('r', 300, ImageBytes::kByteValues)
        << none << Memory::Card16 << blank(300) + all;
    QTest::newRow("verify from a pipe, alike")
        << port1 + QStringList{u"--verify-image"_s, u"-"_s, u"--from"_s, u"100"_s} << Stream::Pipe
        << all.mid(100, 50) << Stream::Default << kSuccess << quiet
        << ImageBytes::reads('x', 100, 50) << none << Memory::Card8 << all;
    // The two orders agree at no address, so all 256 bytes are counted, beginning with 0xFF
    // against 0x00 at address 0.
    QTest::newRow("verify from a pipe, differs")
        << port1 + QStringList{u"--verify-image"_s, u"-"_s} << Stream::Pipe << backwards
        << Stream::Default << kFailure
        << exactly(u"zem-cardtest: the 8bit memory differs from the standard input at address 0: "
                   "the standard input has 0xFF, the memory 0x00; 256 of 256 bytes differ\n"_s)
        << ImageBytes::reads('x', 0, ImageBytes::kByteValues) << none << Memory::Card8 << all;
    // The pipe ends without a byte. That counts as wrong usage, like an empty image file, and
    // nothing may reach the card.
    QTest::newRow("load from an empty pipe")
        << port1 + QStringList{u"--load-image"_s, u"-"_s} << Stream::Pipe << QByteArray("")
        << Stream::Default << kUsageError
        << exactly(u"zem-cardtest: the image on the standard input is empty: it has no byte to "
                   "write\n"_s)
        << none << none << Memory::Card8 << all;
    // 257 bytes, one more than the card holds. The input has to be read past the card's size to
    // notice this, before the first write.
    QTest::newRow("load from a pipe, more than the memory holds")
        << port1 + QStringList{u"--load-image"_s, u"-"_s} << Stream::Pipe << all + "A"
        << Stream::Default << kUsageError
        << exactly(u"zem-cardtest: the image on the standard input does not fit: "_s) +
               u"[^\n]+\n"_s
        << none << none << Memory::Card8 << all;
    // A failure and not a usage error, in contrast to the empty and the oversized image: the
    // stream itself is unsuitable, whatever it would have brought.
    QTest::newRow("load from a terminal")
        << port1 + QStringList{u"--load-image"_s, u"-"_s} << Stream::Terminal << none
        << Stream::Default << kFailure
        << exactly(u"zem-cardtest: cannot read the standard input: "_s) + terminal << none << none
        << Memory::Card8 << all;
}

void TestImageRun::standardStreams()
{
    QFETCH(QStringList, arguments);
    QFETCH(Stream, in);
    QFETCH(QByteArray, input);
    QFETCH(Stream, out);
    QFETCH(int, exitCode);
    QFETCH(QString, errPattern);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, output);
    QFETCH(Memory, memory);
    QFETCH(QByteArray, memoryAfter);

    startReader(Reader::Normal);
    // The row's input, all of it in the pipe before the program starts, and then its end.
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps these ends out of the program; the copy that dup2 makes in the child
    // does not inherit the flag and so survives exec.
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // The check macros return from the function when they fail, so the closing is left to a guard.
    // It skips an end marked -1.
    const auto closing = qScopeGuard([&pipeEnds] {
        for (const int end : pipeEnds) {
            if (end >= 0)
                ::close(end);
        }
    });
    // Nobody reads the pipe yet, so the input has to fit its buffer. The rows' longest, 257 bytes,
    // does; one larger than the buffer would block here for good.
    QCOMPARE(::write(pipeEnds[1], input.constData(), std::size_t(input.size())),
             ssize_t(input.size()));
    ::close(pipeEnds[1]);
    // Marks the end as closed, so the guard does not close the same number again after the system
    // may have given it to another file.
    pipeEnds[1] = -1;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    const auto closingMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    // Guards run in reverse order: the terminal's end is closed first, then the master, then what
    // is left of the pipe.
    const auto closingTerminal = qScopeGuard([terminal] { ::close(terminal); });

    // In the child, between fork and exec: system calls only. In a folder of the test's, where
    // a file named "-" would show.
    const QByteArray folder = QFile::encodeName(dir_->path());
    // A plain copy of the number, since the lambda captures by value. The folder's encoded name is
    // prepared beforehand too, so the child has no memory to allocate.
    const int source = pipeEnds[0];
    const auto inChild = [in, out, source, terminal, folder] {
        // Leaves with _exit, so that the forked copy does not run the test program's exit handlers
        // or flush its buffers a second time.
        if (::chdir(folder.constData()) != 0)
            ::_exit(kFailure);
        if (in == Stream::Pipe)
            ::dup2(source, STDIN_FILENO);
        if (in == Stream::Terminal)
            ::dup2(terminal, STDIN_FILENO);
        if (out == Stream::Terminal)
            ::dup2(terminal, STDOUT_FILENO);
        // The pipe is made in the child, and both of its original ends are closed after the copy.
        // No reading end remains anywhere, so the program's first write to it must fail.
        if (out == Stream::Unread) {
            int unread[2];
            if (::pipe(unread) != 0)
                ::_exit(kFailure);
            ::dup2(unread[1], STDOUT_FILENO);
            ::close(unread[0]);
            ::close(unread[1]);
        }
    };
    const Outcome outcome = runProgram(arguments, inChild);

    const QString err = QString::fromUtf8(outcome.err);
    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(matches(errPattern, err), qPrintable(err));
    QCOMPARE(QByteArray::fromStdString(sim_->received()), received);
    // In the other cases the program's output did not go to the test's pipe, so there is nothing
    // of it to compare.
    if (out == Stream::Default)
        QCOMPARE(outcome.out, output);
    QCOMPARE(ImageBytes::fromMemory(sim_->memory(memory)).left(memoryAfter.size()), memoryAfter);
    // "-" is no file's name.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestImageRun::stopEndsTheWaitForTheStandardInput()
{
    // The standard input is the test's pipe, which it never writes nor closes: the program waits
    // for the rest of the image until something ends the wait.
    startReader(Reader::Normal);
    QProcess process;
    process.start(QStringLiteral(ZEM_CARDTEST_PATH),
                  withPlaces({u"--port1"_s, kSim, u"--load-image"_s, u"-"_s}));
    QVERIFY(process.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    // Catching Ctrl-C, so that the signal asks it to stop rather than ending it at once, and
    // waiting in the read of its input.
    const auto waiting = [&proc] {
        // This line of the status file holds the caught signals as a hexadecimal mask.
        const QByteArray key("SigCgt:");
        const QByteArray status = FileContent::read(proc + QStringLiteral("status"));
        const qsizetype at = status.indexOf(key);
        // A missing line, as when the process has gone, counts as not waiting yet, so the caller
        // tries again until its time is up.
        if (at < 0)
            return false;
        const qsizetype from = at + key.size();
        // Takes the text up to the end of the line, trims the tab in front and reads it in base
        // 16.
        const quint64 caught =
            status.mid(from, status.indexOf('\n', from) - from).trimmed().toULongLong(nullptr, 16);
        // Signal n has bit n - 1: SIGINT is 2, so bit 1 is tested. The handler alone is not
        // enough, since the program could still be on its way to the read; wchan names the kernel
        // function it sleeps in.
        return (caught & (quint64(1) << (SIGINT - 1))) != 0 &&
               FileContent::read(proc + QStringLiteral("wchan")).contains("poll");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(waiting(), "the program did not come to wait for its input", 10000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    // The pipe is still open and empty, so only the signal can have ended the wait.
    QVERIFY2(process.waitForFinished(10000), "the stop did not end the wait for the input");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExpectedExit::stoppedBy(SIGINT));
    // With no image there is no count of bytes to give, and the message says that the card was not
    // touched; the emulator's empty record confirms it.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("zem-cardtest: stopped by SIGINT before anything was sent to the "
                            "reader\n"));
    QVERIFY(sim_->received().empty());
}

QTEST_GUILESS_MAIN(TestImageRun)
#include "tst_imagerun.moc"
