#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

// Everything the reader's command set fixes, in one place: the memories and their command
// letters, the address format, what the status characters mean after each command, the reply
// limits and time-outs, and the texts the operations show. The memories are one table, read by
// the window, the command line and the operations alike.
class CommandSet
{
public:
    enum class Device { Card8, Card16, IntEprom };
    enum class Access { Write, Read, Dump };
    static constexpr std::size_t kAccessCount = 3;

    // One memory of the reader.
    struct DeviceEntry
    {
        Device device;
        // The command letter of each access, in the order of Access.
        std::array<char, kAccessCount> letters;
        // Where each access tests the memory's option among the others, in the order of Access:
        // the dump looks at the options in an order of its own.
        std::array<int, kAccessCount> testOrder;
        // Its name on the command line first, then any other names it goes by, space-separated.
        const char *names;
        // Its size in bytes where the device fixes it (an 8-bit address reaches 256 bytes).
        std::optional<int> size;
        // A card in the reader's slot, which may be missing; the reader's own memory never is.
        bool card;
    };

    struct ReplyTiming
    {
        int limit;
        std::chrono::milliseconds timeout;
    };

    static constexpr ReplyTiming kIdentifyReply{20, std::chrono::milliseconds(250)};
    static constexpr ReplyTiming kWriteStatus{1, std::chrono::milliseconds(500)};
    static constexpr ReplyTiming kReadStatus{1, std::chrono::milliseconds(250)};
    static constexpr ReplyTiming kReadData{1, std::chrono::milliseconds(250)};
    static constexpr ReplyTiming kDumpReply{256, std::chrono::milliseconds(250)};

    // An identification reply cut off by silence still counts when it has this many characters.
    static constexpr int kShortestIdentification = 3;
    static constexpr int kReadCount = 10;
    static constexpr int kDumpShown = 160;
    static constexpr int kDumpRowLength = 20;

    static constexpr int kLowestAddress = 0;
    static constexpr int kHighestAddress = 32767; // the address counter is 16-bit signed
    static constexpr int kHighestWriteStart = 999;
    static constexpr int kWriteAddressDigits = 3;
    static constexpr int kHighestReadStart = kHighestAddress - (kReadCount - 1);

    // A reply that a carriage return or its limit ended may be followed by more: a dump stops at
    // the first carriage return, which may be a memory byte, and a reader may send all of the
    // memory, more than a dump or an identification takes. What follows is set aside until the
    // line has been quiet for a character's time-out, up to as many bytes as the addresses
    // reach: only a reader that never stops sending is cut off there (34 s at 9600 baud), and
    // what it sends after that goes with the next command's emptying of the receive buffer.
    static constexpr ReplyTiming kReplyTail{kHighestAddress + 1, kDumpReply.timeout};

    // The reader's line: 9600 baud, and a byte is a start bit, eight data bits and a stop bit.
    static constexpr int kLineBaud = 9600;
    static constexpr int kBitsPerByte = 10;
    // The most a 16-bit card holds; its addresses are not fixed by the device.
    static constexpr int kLargestCard16 = 8192;
    // The longest a wait for such a tail goes on, however slowly the bytes come: a whole 16-bit
    // card's worth of the line, about 8.5 s. A line still busy then (a floating input, a reader
    // that reports every so often) is not waited for any longer: the reader did not stop
    // sending.
    static constexpr std::chrono::milliseconds kTailLongest =
        std::chrono::milliseconds(std::chrono::seconds(kLargestCard16 * kBitsPerByte)) / kLineBaud;

    // The reader's memories.
    static const CommandSet &reader();

    const std::vector<DeviceEntry> &devices() const { return devices_; }
    const DeviceEntry &entry(Device device) const;
    // The command letter for an access to a device.
    char letter(Access access, Device device) const;
    // The highest address the memory has: its last byte where the device fixes its size, else
    // the highest the address counter reaches.
    int highestAddress(Device device) const;
    // Why length bytes from from do not fit in the memory, or nothing when they do.
    std::optional<QString> rangeError(Device device, int from, qsizetype length) const;
    // The memories in the order this access tests their options.
    std::vector<Device> testOrder(Access access) const;
    // The name on the command line, and every name a memory is known by there.
    QString name(Device device) const;
    QStringList names(Device device) const;
    std::optional<Device> deviceNamed(const QString &name) const;

    // "V" and a carriage return.
    static QByteArray identifyCommand();
    // letter, address, the data byte, carriage return.
    static QByteArray writeCommand(char letter, int address, uchar data);
    // letter, address, carriage return.
    static QByteArray readCommand(char letter, int address);
    // letter, carriage return.
    static QByteArray dumpCommand(char letter);

    // At least four decimal digits with leading zeros; five digits are kept.
    static QByteArray formatAddress(int address);

    // The message that stops the operation after this reply, or nothing to go on.
    static std::optional<QString> afterWriteStatus(const QByteArray &reply);
    static std::optional<QString> afterReadStatus(const QByteArray &reply);
    // For a dump reply that ended by silence: the message, or nothing to show it as data.
    static std::optional<QString> afterSilentDump(const QByteArray &reply);
    // Under the strict rules of the card images and the reader check, where only 5 is a good
    // status of a read and 5 or a carriage return alone of a write: whether a status that the
    // table above lets go on is good, and the message for one that is not, naming the byte that
    // came ("status 0x41 in place of 0x05"; an empty reply was a carriage return).
    static bool goodStrictly(const QByteArray &status, Access access);
    static QString notGoodStatus(const QByteArray &status);
    // Under the strict rules, bytes that answered no command: thrown away by the emptying before
    // a command, or come after the last command of a run. where says which ("before address 3",
    // "after the last command"): "the reader sent 2 bytes that answered no command before
    // address 3: the line is out of step".
    static QString outOfStep(qsizetype count, const QString &where);
    static QString beforeAddress(int address);
    static QString afterAddress(int address);
    static const QString kBeforeDump;
    static const QString kAfterLastCommand;
    // Whether a one-character reply is the reader's "no card inserted".
    static bool saysNoCard(const QByteArray &reply);

    // The address as typed less the spaces (U+0020) before and after it; a tab, a no-break
    // space or any other blank stays and makes the address no number.
    static QString trimSpaces(const QString &text);

    // The start address typed for a write (0 to 999) or a read (0 to kHighestReadStart).
    static std::optional<int> writeStartAddress(const QString &text);
    static std::optional<int> readStartAddress(const QString &text);

    // Characters are bytes on the line: U+0000 to U+00FF, one to one.
    static bool fitsOnLine(QChar character);
    static bool fitsOnLine(const QString &text);

    // Texts of the messages the operations show.
    static const QString kSelectPort;
    static const QString kUnableToOpen;
    static const QString kReaderError;
    static const QString kCardErrorTimeout;
    static const QString kInsertAddress;
    static const QString kWriteAddressRange;
    static const QString kReadAddressRange;
    static const QString kWriteTooLong;
    static const QString kNotOneByte;

    // Texts of the wait box.
    static const QString kWriteWaitText;
    static const QString kWriteWaitCaption;
    static const QString kReadWaitText;
    static const QString kReadWaitCaption;
    static const QString kDumpWaitText;
    static const QString kDumpWaitCaption;

private:
    explicit CommandSet(std::vector<DeviceEntry> devices);

    std::vector<DeviceEntry> devices_;
};
