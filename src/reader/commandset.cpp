#include "commandset.h"

#include "hextext.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr char kIdentifyLetter = 'V';
constexpr char kCarriageReturn = '\r';
constexpr char kSpace = ' ';
constexpr int kAddressDigits = 4;
constexpr int kDecimal = 10;
constexpr char16_t kHighestByte = 0xFF;

constexpr char kNameSeparator = ' ';
constexpr int kCard8Size = 256;
constexpr bool kCard = true;
constexpr bool kOwnMemory = false;

using Device = CommandSet::Device;

// The letters in the order write, read, dump; so is the test order. Besides its own name each
// memory goes by the names an operator tries first and the one the emulator's memory file gives
// it (card8, card16, eprom), so that a file and a command line can name a memory alike.
const CommandSet::DeviceEntry kReaderDevices[] = {
    {Device::Card8, {'y', 'x', '-'}, {0, 0, 1}, "8bit card8", kCard8Size, kCard},
    {Device::Card16, {'w', 'r', '='}, {1, 1, 2}, "16bit card16", std::nullopt, kCard},
    {Device::IntEprom,
     {'W', 'R', '+'},
     {2, 2, 0},
     "eeprom eprom internal",
     std::nullopt,
     kOwnMemory},
};

// The enumerators Write, Read and Dump serve as columns 0, 1 and 2 of letters and testOrder, so
// Access and the table must keep the same order. Read of Card8, for instance, takes column 1, the
// letter 'x'.
std::size_t indexOf(CommandSet::Access access)
{
    return static_cast<std::size_t>(access);
}

// What a status character means after each command; no text means go on (or, for a dump,
// show the reply as data). Any character not listed goes on as well.
struct StatusCode
{
    char code;
    const char *afterWrite;
    const char *afterRead;
    const char *afterDump;
};

constexpr char kNoCardCode = '\x06';
constexpr char kGoodCode = '\x05';

// A row without texts behaves like a character that is not listed, except that statusOf() finds
// it. The same code can stop one access and not another: 0x02 stops a write but is an ordinary
// byte after a dump.
constexpr StatusCode kStatusCodes[] = {
    {kGoodCode, nullptr, nullptr, nullptr},
    {'\x02', "Error writing to card", nullptr, nullptr},
    {'\x01', nullptr, "Error communicating with Smart Card", "Error Communicating with Reader"},
    {kNoCardCode, "No Smart Card Inserted", "No Smart Card Inserted", "No Smart Card Inserted"},
};

const StatusCode *statusOf(const QByteArray &reply)
{
    // Only a reply of exactly one byte can be a status; a longer one that begins with 0x06 is
    // data. An empty reply leaves here too, before at(0) needs a first byte.
    if (reply.size() != 1)
        return nullptr;
    for (const StatusCode &status : kStatusCodes) {
        if (reply.at(0) == status.code)
            return &status;
    }
    return nullptr;
}

// Keeps "no message" apart from an empty message: a null pointer becomes no value, which the
// callers read as go on.
std::optional<QString> textOf(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromLatin1(text);
}

std::optional<int> addressIn(const QString &text, int highest, int mostDigits)
{
    if (text.isEmpty() || text.size() > mostDigits)
        return std::nullopt;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, kDecimal);
    if (!ok || value < CommandSet::kLowestAddress || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

const QString CommandSet::kSelectPort = QStringLiteral("you must select a comm port");
const QString CommandSet::kUnableToOpen = QStringLiteral("unable to open port");
const QString CommandSet::kReaderError = QStringLiteral("Error Communicating with Reader");
const QString CommandSet::kCardErrorTimeout = QStringLiteral("Error Communicating with Smart Card");
const QString CommandSet::kInsertAddress = QStringLiteral("must insert an address");
const QString CommandSet::kWriteAddressRange =
    QStringLiteral("address must be a number from 0 to %1").arg(kHighestWriteStart);
// The bound is 32767 - (10 - 1) = 32758, so that the tenth address of a read started there is
// still 32767.
const QString CommandSet::kReadAddressRange =
    QStringLiteral("address must be a number from 0 to %1").arg(kHighestReadStart);
const QString CommandSet::kWriteTooLong =
    QStringLiteral("data too long: the last address must not be above %1").arg(kHighestAddress);
const QString CommandSet::kNotOneByte =
    QStringLiteral("data has a character that cannot be sent to the card");

const QString CommandSet::kWriteWaitText = QStringLiteral("Writing to Smart Card - Please Wait");
const QString CommandSet::kWriteWaitCaption = QStringLiteral("WRITE");
const QString CommandSet::kReadWaitText = QStringLiteral("Reading from Smart Card - Please Wait");
const QString CommandSet::kReadWaitCaption = QStringLiteral("READ");
const QString CommandSet::kDumpWaitText = QStringLiteral("Reading Smart Card - Please Wait");
const QString CommandSet::kDumpWaitCaption = QStringLiteral("READ");

CommandSet::CommandSet(std::vector<DeviceEntry> devices) : devices_(std::move(devices)) {}

const CommandSet &CommandSet::reader()
{
    // Built once, on the first call, and shared from then on; references to its entries stay valid
    // until the program ends.
    static const CommandSet commandSet(
        std::vector<DeviceEntry>(std::begin(kReaderDevices), std::end(kReaderDevices)));
    return commandSet;
}

const CommandSet::DeviceEntry &CommandSet::entry(Device device) const
{
    for (const DeviceEntry &candidate : devices_) {
        if (candidate.device == device)
            return candidate;
    }
    // Every Device needs a row in the table: reaching this point is undefined behaviour, not an
    // error a caller could handle.
    Q_UNREACHABLE();
}

char CommandSet::letter(Access access, Device device) const
{
    return entry(device).letters.at(indexOf(access));
}

int CommandSet::highestAddress(Device device) const
{
    const std::optional<int> size = entry(device).size;
    return size ? *size - 1 : kHighestAddress;
}

std::optional<QString> CommandSet::rangeError(Device device, int from, qsizetype length) const
{
    const int highest = highestAddress(device);
    if (from < kLowestAddress || from > highest)
        return QStringLiteral("the address %1 is beyond the %2 memory's last address, %3")
            .arg(from)
            .arg(name(device))
            .arg(highest);
    if (length < 1)
        return QStringLiteral("the range is empty");
    if (length - 1 > highest - from)
        return QStringLiteral("%1 bytes from address %2 go beyond the %3 memory's last address, "
                              "%4")
            .arg(length)
            .arg(from)
            .arg(name(device))
            .arg(highest);
    return std::nullopt;
}

std::vector<CommandSet::Device> CommandSet::testOrder(Access access) const
{
    std::vector<const DeviceEntry *> entries;
    for (const DeviceEntry &candidate : devices_)
        entries.push_back(&candidate);
    const std::size_t column = indexOf(access);
    // Sorts pointers, so the table itself keeps its order. For Dump the column holds 1, 2, 0,
    // which gives IntEprom, Card8, Card16. Equal positions would stay in table order.
    std::stable_sort(entries.begin(), entries.end(),
                     [column](const DeviceEntry *left, const DeviceEntry *right) {
                         return left->testOrder.at(column) < right->testOrder.at(column);
                     });
    std::vector<Device> order;
    for (const DeviceEntry *candidate : entries)
        order.push_back(candidate->device);
    return order;
}

QString CommandSet::name(Device device) const
{
    return names(device).constFirst();
}

QStringList CommandSet::names(Device device) const
{
    return QString::fromLatin1(entry(device).names).split(QLatin1Char(kNameSeparator));
}

// The match is exact and case-sensitive: "eprom" finds IntEprom, "EPROM" finds nothing. If two
// memories shared a name, the first row would win.
std::optional<CommandSet::Device> CommandSet::deviceNamed(const QString &name) const
{
    for (const DeviceEntry &candidate : devices_) {
        if (names(candidate.device).contains(name))
            return candidate.device;
    }
    return std::nullopt;
}

QByteArray CommandSet::identifyCommand()
{
    // The empty array makes this a concatenation; two chars added directly would be summed as
    // integers.
    return QByteArray() + kIdentifyLetter + kCarriageReturn;
}

QByteArray CommandSet::writeCommand(char letter, int address, uchar data)
{
    // The data goes out as one raw byte, not as digits: letter 'y', address 7 and data 0x41 give
    // "y0007A" and a carriage return.
    return letter + formatAddress(address) + static_cast<char>(data) + kCarriageReturn;
}

QByteArray CommandSet::readCommand(char letter, int address)
{
    return letter + formatAddress(address) + kCarriageReturn;
}

QByteArray CommandSet::dumpCommand(char letter)
{
    return QByteArray() + letter + kCarriageReturn;
}

QByteArray CommandSet::formatAddress(int address)
{
    // Padding never shortens: 7 becomes "0007" and 32767 stays as it is.
    return QByteArray::number(address).rightJustified(kAddressDigits, '0');
}

std::optional<QString> CommandSet::afterWriteStatus(const QByteArray &reply)
{
    const StatusCode *status = statusOf(reply);
    return status ? textOf(status->afterWrite) : std::nullopt;
}

std::optional<QString> CommandSet::afterReadStatus(const QByteArray &reply)
{
    const StatusCode *status = statusOf(reply);
    return status ? textOf(status->afterRead) : std::nullopt;
}

std::optional<QString> CommandSet::afterSilentDump(const QByteArray &reply)
{
    // Silence with no byte at all is a failure of its own, which the status table cannot express.
    // A single byte is then looked up, and longer replies pass as data.
    if (reply.isEmpty())
        return kReaderError;
    const StatusCode *status = statusOf(reply);
    return status ? textOf(status->afterDump) : std::nullopt;
}

bool CommandSet::goodStrictly(const QByteArray &status, Access access)
{
    // The reader may send a carriage return alone in place of a write's status.
    if (access == Access::Write && status.isEmpty())
        return true;
    // Stricter than the status table: 0x41 lets a write go on in afterWriteStatus() but is not
    // good here.
    return status.size() == 1 && status.at(0) == kGoodCode;
}

QString CommandSet::notGoodStatus(const QByteArray &status)
{
    const auto hex = [](char byte) {
        return HexText::byte(static_cast<uchar>(byte));
    };
    return QStringLiteral("status %1 in place of %2")
        .arg(hex(status.isEmpty() ? kCarriageReturn : status.at(0)), hex(kGoodCode));
}

QString CommandSet::outOfStep(qsizetype count, const QString &where)
{
    return QStringLiteral("the reader sent %1 %2 that answered no command %3: the line is out of "
                          "step")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"), where);
}

QString CommandSet::beforeAddress(int address)
{
    return QStringLiteral("before address %1").arg(address);
}

QString CommandSet::afterAddress(int address)
{
    return QStringLiteral("after address %1").arg(address);
}

const QString CommandSet::kBeforeDump = QStringLiteral("before the dump");
const QString CommandSet::kAfterLastCommand = QStringLiteral("after the last command");

bool CommandSet::saysNoCard(const QByteArray &reply)
{
    const StatusCode *status = statusOf(reply);
    return status && status->code == kNoCardCode;
}

QString CommandSet::trimSpaces(const QString &text)
{
    const QLatin1Char space(kSpace);
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first) == space)
        ++first;
    while (end > first && text.at(end - 1) == space)
        --end;
    return text.mid(first, end - first);
}

std::optional<int> CommandSet::writeStartAddress(const QString &text)
{
    // The digit limit counts leading zeros as well, so "0005" is no write address although 5 is in
    // range.
    return addressIn(text, kHighestWriteStart, kWriteAddressDigits);
}

std::optional<int> CommandSet::readStartAddress(const QString &text)
{
    // Leading zeros are fine, so the length is not what limits a read address.
    return addressIn(text, kHighestReadStart, static_cast<int>(text.size()));
}

bool CommandSet::fitsOnLine(QChar character)
{
    return character.unicode() <= kHighestByte;
}

bool CommandSet::fitsOnLine(const QString &text)
{
    // An empty text fits, as it has no character to refuse.
    for (const QChar character : text) {
        if (!fitsOnLine(character))
            return false;
    }
    return true;
}
