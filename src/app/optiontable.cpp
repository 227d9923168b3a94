/*
 * Builds the table of command line options once, in the constructor, and answers lookups and
 * wording from it afterwards. The add functions append rows, and with them the requirements and
 * conflicts that tie options together; the order of appending is the order in which rows() and
 * commands() give them back. Limits and defaults in the texts come from the constants of the
 * request and command classes, so the help follows a change there. list() reaches the names
 * through option() and row(), while valueText() words a kind of value without looking at the
 * table.
 */
#include "optiontable.h"

#include "burninrequest.h"
#include "checkrequest.h"
#include "commandset.h"
#include "commport.h"
#include "hextext.h"
#include "imagerequest.h"
#include "operationrequest.h"
#include "optionvalues.h"

#include <QStringList>

namespace {

using Id = OptionTable::Id;
using Group = OptionTable::Group;
using Value = OptionTable::Value;

// With no value name given, QCommandLineOption takes no value: the option is either set or not.
QCommandLineOption flag(const QString &name, const QString &description)
{
    return QCommandLineOption(name, description);
}

// A value name that is not empty is what makes the parser expect a value. The default is what the
// parser hands back when the option is not given, so a default alone does not show that the
// operator chose it.
QCommandLineOption valued(const QString &name, const QString &description, const QString &valueName,
                          const QString &defaultValue = QString())
{
    return QCommandLineOption(name, description, valueName, defaultValue);
}

} // namespace

// The order of these calls is the order of the help: the general options first, then the
// operations, the images and the checks, with help and version at the end. Moving a call moves its
// whole block there and in commands().
OptionTable::OptionTable()
{
    addGeneral();
    addOperations();
    addImages();
    addChecks();
    // Built without flag(), which takes a single name. The short name stands first because
    // optionName() takes the last: the errors then say "help" and not "h".
    add({Id::Help, Group::General,
         QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help."))});
    add({Id::Version, Group::General,
         flag(QStringLiteral("version"),
              QStringLiteral("Show the version, the copyright and the licence."))});
}

void OptionTable::addGeneral()
{
    // One row for each port, so both share their wording. The id is chosen by comparing with
    // CommPort::One, and everything else becomes Port2: a third port in kAll would give two rows
    // with the same id, of which row() finds only the first.
    for (const CommPort port : CommPorts::kAll) {
        // Where two texts go into the description, they are given to one arg() call, which fills
        // both places in a single pass. A percent sign in a device name is then not taken for
        // another place to fill.
        Row row{port == CommPort::One ? Id::Port1 : Id::Port2, Group::General,
                valued(QStringLiteral("port%1").arg(CommPorts::number(port)),
                       QStringLiteral("Device behind \"%1\" for this run (default: the one "
                                      "chosen in the window, else %2).")
                           .arg(CommPorts::name(port), CommPorts::defaultDevice(port)),
                       QStringLiteral("DEVICE"), CommPorts::defaultDevice(port)),
                Value::Device};
        // Set before add(), which takes the row by value: a change made to this variable
        // afterwards would not reach the table.
        row.withPortList = true;
        add(row);
    }
    add({Id::Simulate, Group::General,
         flag(QStringLiteral("simulate"),
              QStringLiteral("Put the built-in reader emulator behind \"Comm Port 1\" (instead "
                             "of --port1)."))});
    add({Id::Trace, Group::General,
         flag(QStringLiteral("trace"),
              QStringLiteral("Write every command and reply on the line to stderr."))});
    add({Id::TraceFile, Group::General,
         valued(QStringLiteral("trace-file"),
                QStringLiteral("Write the trace to FILE instead of stderr."),
                QStringLiteral("FILE")),
         Value::File});
    add({Id::TraceAppend, Group::General,
         flag(QStringLiteral("trace-append"),
              QStringLiteral("With --trace-file: add the trace to the end of FILE instead of "
                             "replacing what it holds."))});
    // Appending to stderr means nothing: the option says how a file is written.
    requirements_.append({Id::TraceAppend, Id::TraceFile, std::nullopt, QString(), QString()});
    // Only the first port clashes. --port2 may stand beside --simulate, since the emulator sits
    // behind "Comm Port 1" alone.
    conflicts_.append({Id::Simulate, Id::Port1,
                       QStringLiteral("the emulator takes the place of \"Comm Port 1\"")});
    // Not marked as a command, so commands() leaves it out although the run ends with the listing.
    // It carries the port list mark itself, like the two port rows that may go with it.
    Row list{Id::ListPorts, Group::General,
             flag(QStringLiteral("list-ports"),
                  QStringLiteral("List the serial ports the system reports, and exit."))};
    list.withPortList = true;
    add(list);
}

void OptionTable::addOperations()
{
    // The command mark is what makes commands() return a row; being in the Operation group is not
    // enough, as --hex and --raw show further down.
    Row identify{Id::Identify, Group::Operation,
                 flag(QStringLiteral("identify"),
                      QStringLiteral("Without a window: ask the reader to identify itself."))};
    identify.command = true;
    add(identify);
    // This command needs two things, but a QCommandLineOption holds one value. ADDRESS is
    // therefore the option's value, and DATA is kept in the row as the argument that follows it.
    Row write{Id::Write, Group::Operation,
              valued(QStringLiteral("write"),
                     QStringLiteral("Without a window: write DATA from ADDRESS (0 to %1).")
                         .arg(CommandSet::kHighestWriteStart),
                     QStringLiteral("ADDRESS")),
              Value::Text, true};
    write.argument = QStringLiteral("DATA");
    // Both parts are of kind Text, for which valueText() returns an empty text: the range of the
    // address stands in the help only, taken from kHighestWriteStart.
    write.argumentValue = Value::Text;
    add(write);
    // The highest start differs from that of --write, so each command names its own constant. The
    // address is again of kind Text.
    add({Id::Read, Group::Operation,
         valued(QStringLiteral("read"),
                QStringLiteral("Without a window: read %1 characters from ADDRESS (0 to %2).")
                    .arg(CommandSet::kReadCount)
                    .arg(CommandSet::kHighestReadStart),
                QStringLiteral("ADDRESS")),
         Value::Text, true});
    add({Id::Dump, Group::Operation,
         flag(QStringLiteral("dump"),
              QStringLiteral("Without a window: dump the memory, print its first %1 characters.")
                  .arg(CommandSet::kDumpShown)),
         Value::None, true});
    // In the Command group and not with the operations, because the image commands and the reader
    // check use a port too. The same holds for --device below.
    add({Id::Port, Group::Command,
         valued(QStringLiteral("port"),
                QStringLiteral("With a command: use \"Comm Port\" N, 1 or 2 (default %1).")
                    .arg(CommPorts::number(OperationRequest::kDefaultPort)),
                QStringLiteral("N")),
         Value::Port});
    // The names listed and the default both come from the reader's command set, so a memory added
    // there shows up here without a change to this text.
    add({Id::Device, Group::Command,
         valued(QStringLiteral("device"),
                QStringLiteral("With a command: the memory, %1 (default %2), or one of the "
                               "other names below.")
                    .arg(OptionValues::memoryNames(),
                         CommandSet::reader().name(OperationRequest::kDefaultDevice)),
                QStringLiteral("NAME")),
         Value::Memory});
    add({Id::Hex, Group::Operation,
         flag(QStringLiteral("hex"),
              QStringLiteral("With a command: print the bytes as hex, a dump like hexdump -C."))});
    add({Id::Raw, Group::Operation,
         flag(QStringLiteral("raw"),
              QStringLiteral("With a command: print the bytes as they came and nothing else, no "
                             "newline, not as UTF-8 text with control bytes as visible "
                             "pictures."))});
    // The empty text means that the table gives no reason for this pair, unlike the conflicts of
    // --simulate and --from.
    conflicts_.append({Id::Hex, Id::Raw, QString()});
}

void OptionTable::addImages()
{
    add({Id::SaveImage, Group::Image,
         valued(QStringLiteral("save-image"),
                QStringLiteral("Without a window: read the memory range (see --from, --length) "
                               "into FILE, as raw bytes; - is the standard output."),
                QStringLiteral("FILE")),
         Value::File, true});
    add({Id::LoadImage, Group::Image,
         valued(QStringLiteral("load-image"),
                QStringLiteral("Without a window: write every byte of FILE from --from on, then "
                               "read the range back and compare it; - is the standard input."),
                QStringLiteral("FILE")),
         Value::File, true});
    add({Id::VerifyImage, Group::Image,
         valued(QStringLiteral("verify-image"),
                QStringLiteral("Without a window: read the range FILE covers from --from on and "
                               "compare it with FILE; - is the standard input."),
                QStringLiteral("FILE")),
         Value::File, true});
    // Takes no value of its own: the range comes from --from and --length, and the byte from
    // --fill. The default byte is put into the help through HexText, so it reads as hex.
    add({Id::Erase, Group::Image,
         flag(QStringLiteral("erase"),
              QStringLiteral("Without a window: write %1 (or the --fill byte) over the range, "
                             "then read it back and compare it.")
                  .arg(HexText::byte(ImageRequest::kDefaultFill))),
         Value::None, true});
    // Two parts again, as with --write, but here both have a kind with a wording in valueText():
    // an address within the whole range, and pairs of hex digits.
    Row writeHex{Id::WriteHex, Group::Image,
                 valued(QStringLiteral("write-hex"),
                        QStringLiteral("Without a window: write the BYTES, pairs of hex digits "
                                       "such as \"48 65 00 FF\", from ADDRESS on, then read them "
                                       "back."),
                        QStringLiteral("ADDRESS")),
                 Value::Address, true};
    writeHex.argument = QStringLiteral("BYTES");
    writeHex.argumentValue = Value::HexBytes;
    add(writeHex);
    add({Id::From, Group::Image,
         valued(QStringLiteral("from"),
                QStringLiteral("With an image command: the first address, 0 to %1 (default %2).")
                    .arg(CommandSet::kHighestAddress)
                    .arg(ImageRequest::kDefaultFrom),
                QStringLiteral("ADDRESS")),
         Value::Address});
    // --write-hex already carries a first address as its value, so a second one from --from could
    // contradict it.
    conflicts_.append({Id::From, Id::WriteHex, QStringLiteral("its ADDRESS is the first address")});
    // One option with two meanings and two defaults: the size of the range for an image command,
    // and the size of the scratch area for the reader check. Hence the help names both constants.
    Row length{Id::Length, Group::Image,
               valued(QStringLiteral("length"),
                      QStringLiteral("With --save-image or --erase: how many bytes (default %1); "
                                     "with --scratch, how many the scratch area has (default "
                                     "%2).")
                          .arg(ImageRequest::kDefaultLength)
                          .arg(CheckRequest::kDefaultScratchLength),
                      QStringLiteral("N")),
               Value::Length};
    // The list reaches beyond the row's own group: CheckReader is in Group::Check. The image
    // commands missing from it, --load-image, --verify-image and --write-hex, get their length
    // from the bytes they are given.
    length.goesWith = {Id::SaveImage, Id::Erase, Id::CheckReader};
    // The %1 stays in the text on purpose: the row only stores it, and nothing is filled in here.
    length.why = QStringLiteral(": the bytes of '%1' give its length");
    add(length);
    Row noVerify{Id::NoVerify, Group::Image,
                 flag(QStringLiteral("no-verify"),
                      QStringLiteral("With --load-image, --erase or --write-hex: do not read the "
                                     "range back."))};
    // The three image commands that write. --save-image and --verify-image only read, so they have
    // no reading back to leave out.
    noVerify.goesWith = {Id::LoadImage, Id::Erase, Id::WriteHex};
    add(noVerify);
    Row fill{Id::Fill, Group::Image,
             valued(QStringLiteral("fill"),
                    QStringLiteral("With --erase: the byte to write, 0 to 255 or 0x00 to 0xFF."),
                    QStringLiteral("BYTE")),
             Value::Byte};
    // Without this list the option would go with every image command, as an empty goesWith stands
    // for the whole group.
    fill.goesWith = {Id::Erase};
    add(fill);
    // Leaves goesWith empty, so it belongs to all the image commands.
    add({Id::Progress, Group::Image,
         flag(QStringLiteral("progress"),
              QStringLiteral("With an image command: show progress on stderr even when it is "
                             "not a terminal."))});
}

void OptionTable::addChecks()
{
    // The only command of its group. The other check rows need no goesWith, since going with the
    // whole group already means going with this one.
    add({Id::CheckReader, Group::Check,
         flag(QStringLiteral("check-reader"),
              QStringLiteral("Without a window: check the reader on the port (--port, default "
                             "1): its identification, a dump and a read of every memory, and "
                             "the reply times. Writes nothing without --scratch.")),
         Value::None, true});
    add({Id::RequireCard, Group::Check,
         flag(QStringLiteral("require-card"),
              QStringLiteral("With --check-reader: a card that is not inserted fails the check "
                             "instead of leaving its checks out."))});
    // The value is only the start of the area; its size comes from --length. The default named
    // here is the same constant as in the --length row, so the two texts agree.
    add({Id::Scratch, Group::Check,
         valued(QStringLiteral("scratch"),
                QStringLiteral("With --check-reader: also write a test pattern from ADDRESS on "
                               "(--length bytes, default %1), read it back, and put the bytes "
                               "that were there back; in every memory, or the --device one.")
                    .arg(CheckRequest::kDefaultScratchLength),
                QStringLiteral("ADDRESS")),
         Value::Address});
    add({Id::Report, Group::Check,
         valued(QStringLiteral("report"),
                QStringLiteral("With --check-reader: also write the results to FILE as a JUnit "
                               "XML report."),
                QStringLiteral("FILE")),
         Value::File});
    // --repeat and --for are two ways to say when the rounds end, by count or by time. The
    // conflict added after the rows keeps them from being given together.
    add({Id::Repeat, Group::Check,
         valued(QStringLiteral("repeat"),
                QStringLiteral("With --check-reader: run the check N times in a row on the port "
                               "opened once, a line for each round, and a summary of them all "
                               "at the end."),
                QStringLiteral("N")),
         Value::Rounds});
    add({Id::For, Group::Check,
         valued(QStringLiteral("for"),
                QStringLiteral("With --check-reader: run the check round after round until "
                               "DURATION has passed: 90s, 30m or 8h."),
                QStringLiteral("DURATION")),
         Value::Duration});
    add({Id::Log, Group::Check,
         valued(QStringLiteral("log"),
                QStringLiteral("With --check-reader: write every exchange with the reader to "
                               "FILE as it goes, a CSV row each; - is the standard output."),
                QStringLiteral("FILE")),
         Value::File});
    add({Id::Plot, Group::Check,
         valued(QStringLiteral("plot"),
                QStringLiteral("With --check-reader: draw the reply times over the run and "
                               "their histograms in FILE, an .svg or .png image."),
                QStringLiteral("FILE")),
         Value::Picture});
    conflicts_.append(
        {Id::Repeat, Id::For, QStringLiteral("give the number of rounds or the time they take")});
    // Shared by both requirements, so that their errors name the command alike.
    const QString check = QStringLiteral("a reader check");
    // Holds only in a reader check, where a length has no use without a scratch area. So
    // --save-image with --length 16 is not touched by this rule, while --check-reader with
    // --length 16 needs --scratch as well.
    requirements_.append({Id::Length, Id::Scratch, Id::CheckReader, check, QString()});
    // Needed because --device is in the Command group and would otherwise go with a plain reader
    // check. This one has a reason text, as a reader of the error may expect --device to narrow
    // the check.
    requirements_.append({Id::Device, Id::Scratch, Id::CheckReader, check,
                          QStringLiteral("the check reads every memory, and writes only where "
                                         "--scratch says")});
}

// Searches from the front, so the first row with the id wins. Every Id must have a row. The
// reference points into rows_, which changes only while the constructor runs, so it holds as long
// as the table does.
const OptionTable::Row &OptionTable::row(Id id) const
{
    for (const Row &row : rows_) {
        if (row.id == id)
            return row;
    }
    // Reaching this is undefined behaviour, not an error that can be handled. A new Id compiles
    // without a row, so the row has to be added along with it.
    Q_UNREACHABLE();
}

// Keeps the rows marked as commands, in table order. With Group::Operation the result is Identify,
// Write, Read and Dump; with no group it holds the commands of every group.
QList<Id> OptionTable::commands(std::optional<Group> group) const
{
    QList<Id> ids;
    for (const Row &row : rows_) {
        // The group is read only after the test that there is one, so the order of the two tests
        // matters.
        if (row.command && (!group || row.group == *group))
            ids.append(row.id);
    }
    return ids;
}

// The last name is the long one, for a row with the names "h" and "help" as for a row with just
// one.
QString OptionTable::optionName(const QCommandLineOption &option)
{
    return option.names().constLast();
}

// Names each id with its dashes and joins them. SaveImage, Erase and CheckReader with "or" give
// "--save-image, --erase or --check-reader". Ids are neither sorted nor checked for duplicates.
QString OptionTable::list(const QList<Id> &ids, const QString &last) const
{
    QStringList names;
    for (const Id id : ids)
        names << QStringLiteral("--") + optionName(option(id));
    // Covers no ids, which gives an empty text, and a single one, which needs no joining word. It
    // also ensures that takeLast() below has something to take.
    if (names.size() < 2)
        return names.join(QString());
    // ", " joins every one; a word ("or", "and") the last two.
    if (last == QLatin1String(", "))
        return names.join(last);
    // Taken out of the list first, so that the commas join only the names before it.
    const QString final = names.takeLast();
    return names.join(QStringLiteral(", ")) + QLatin1Char(' ') + last + QLatin1Char(' ') + final;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind that has no wording yet.
QString OptionTable::valueText(Value value)
{
    switch (value) {
    case Value::Address:
        return QStringLiteral("an address from %1 to %2")
            .arg(CommandSet::kLowestAddress)
            .arg(CommandSet::kHighestAddress);
    // Addresses start at 0, so there is one more byte than the highest address: with 32767 as the
    // highest, the length goes up to 32768. OptionValues::length() uses the same limit.
    case Value::Length:
        return QStringLiteral("a number of bytes from 1 to %1")
            .arg(CommandSet::kHighestAddress + 1);
    case Value::Byte:
        return QStringLiteral("a byte, 0 to 255 or 0x00 to 0xFF");
    case Value::Port:
        return QStringLiteral("1 or 2");
    case Value::Memory:
        return OptionValues::memoryNames();
    case Value::HexBytes:
        return QStringLiteral("the bytes as pairs of hex digits, such as \"48 65 00 FF\"");
    case Value::Device:
        return QStringLiteral("a device");
    case Value::File:
        return QStringLiteral("a file");
    case Value::Rounds:
        return QStringLiteral("a number of rounds from 1 to %1").arg(BurnInRequest::kMostRounds);
    case Value::Duration:
        return QStringLiteral("a time such as 90s, 30m or 8h");
    case Value::Picture:
        return QStringLiteral("an .svg or .png file");
    // These kinds have nothing to say about their form; the caller gets an empty text.
    case Value::None:
    case Value::Text:
        break;
    }
    return QString();
}
