#include "imageoptions.h"

#include "checkrequest.h"
#include "imagetransfer.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int kDecimal = 10;
constexpr int kHex = 16;
constexpr int kHighestByte = 0xFF;
constexpr int kDigitsPerByte = 2;
const QString kHexPrefix = QStringLiteral("0x");
// The file that stands for the standard output of a save, the standard input of the others.
const QString kStandardStream = QStringLiteral("-");
const QString kCommandList =
    QStringLiteral("--save-image, --load-image, --verify-image, --erase or --write-hex");

QString optionName(const QCommandLineOption &option)
{
    // The options here have one name each, so the last is the only one.
    return option.names().constLast();
}

// Stricter than QString::toInt(), which would accept a sign, surrounding blanks or, in base 16, a
// 0x prefix. Characters outside Latin-1 turn into 0 and fail like any other non-digit.
bool allDigits(const QString &text, int base)
{
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        const char latin = character.toLatin1();
        const bool digit = latin >= '0' && latin <= '9';
        const bool hexLetter = (latin >= 'a' && latin <= 'f') || (latin >= 'A' && latin <= 'F');
        if (!digit && !(base == kHex && hexLetter))
            return false;
    }
    return true;
}

std::optional<int> numberIn(const QString &text, int base, int lowest, int highest)
{
    if (!allDigits(text, base))
        return std::nullopt;
    bool ok = false;
    // The text is digits by now, so ok is false only for a number too large for int; it is refused
    // like one out of range.
    const int value = text.toInt(&ok, base);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

ImageOptions::ImageOptions()
    : save_(QStringLiteral("save-image"),
            QStringLiteral("Without a window: read the memory range (see --from, --length) "
                           "into FILE, as raw bytes; - is the standard output."),
            QStringLiteral("FILE")),
      load_(QStringLiteral("load-image"),
            QStringLiteral("Without a window: write every byte of FILE from --from on, then "
                           "read the range back and compare it; - is the standard input."),
            QStringLiteral("FILE")),
      verify_(QStringLiteral("verify-image"),
              QStringLiteral("Without a window: read the range FILE covers from --from on and "
                             "compare it with FILE; - is the standard input."),
              QStringLiteral("FILE")),
      erase_(QStringLiteral("erase"),
             QStringLiteral("Without a window: write %1 (or the --fill byte) over the range, "
                            "then read it back and compare it.")
                 .arg(kHexPrefix + QString::number(ImageRequest::kDefaultFill, kHex).toUpper())),
      writeHex_(QStringLiteral("write-hex"),
                QStringLiteral("Without a window: write the BYTES, pairs of hex digits such as "
                               "\"48 65 00 FF\", from ADDRESS on, then read them back."),
                QStringLiteral("ADDRESS")),
      from_(QStringLiteral("from"),
            QStringLiteral("With an image command: the first address, 0 to %1 (default %2).")
                .arg(CommandSet::kHighestAddress)
                .arg(ImageRequest::kDefaultFrom),
            QStringLiteral("ADDRESS")),
      length_(QStringLiteral("length"),
              QStringLiteral("With --save-image or --erase: how many bytes (default %1); with "
                             "--scratch, how many the scratch area has (default %2).")
                  .arg(ImageRequest::kDefaultLength)
                  .arg(CheckRequest::kDefaultScratchLength),
              QStringLiteral("N")),
      noVerify_(QStringLiteral("no-verify"),
                QStringLiteral("With --load-image, --erase or --write-hex: do not read the "
                               "range back.")),
      fill_(QStringLiteral("fill"),
            QStringLiteral("With --erase: the byte to write, 0 to 255 or 0x00 to 0xFF."),
            QStringLiteral("BYTE")),
      progress_(QStringLiteral("progress"),
                QStringLiteral("With an image command: show progress on stderr even when it is "
                               "not a terminal."))
{}

QList<QCommandLineOption> ImageOptions::options() const
{
    // The parser gets copies; isSet() and value() look options up by name, so the members still
    // serve to ask it.
    return {save_, load_, verify_, erase_, writeHex_, from_, length_, noVerify_, fill_, progress_};
}

int ImageOptions::commandsGiven(const QCommandLineParser &parser) const
{
    int given = 0;
    // Counts commands, not occurrences: --erase given twice adds 1, --erase with --save-image
    // gives 2.
    for (const QCommandLineOption *option : {&save_, &load_, &verify_, &erase_, &writeHex_})
        given += parser.isSet(*option) ? 1 : 0;
    return given;
}

bool ImageOptions::anyGiven(const QCommandLineParser &parser) const
{
    for (const QCommandLineOption *option : {&save_, &load_, &verify_, &erase_, &writeHex_, &from_,
                                             &length_, &noVerify_, &fill_, &progress_}) {
        if (parser.isSet(*option))
            return true;
    }
    return false;
}

bool ImageOptions::takesArgument(const QCommandLineParser &parser) const
{
    return parser.isSet(writeHex_);
}

const QCommandLineOption *ImageOptions::command(const QCommandLineParser &parser) const
{
    // With several commands given the first in this order wins; commandsGiven() tells whether that
    // happened. The result points to a member, which is why check() and request() can compare it
    // by address.
    for (const QCommandLineOption *option : {&save_, &load_, &verify_, &erase_, &writeHex_}) {
        if (parser.isSet(*option))
            return option;
    }
    return nullptr;
}

// Reports the first error found: which options go together comes first, their values after, in
// checkValues(). An empty string means no error.
QString ImageOptions::check(const QCommandLineParser &parser, CommandSet::Device device,
                            bool lengthShared) const
{
    const QCommandLineOption *given = command(parser);
    if (!given) {
        for (const QCommandLineOption *option :
             {&from_, &length_, &noVerify_, &fill_, &progress_}) {
            // With lengthShared, a lone --length passes here unread, while a lone --fill is still
            // an error.
            if (parser.isSet(*option) && !(lengthShared && option == &length_))
                return QStringLiteral("Option '%1' goes with %2.")
                    .arg(optionName(*option), kCommandList);
        }
        return QString();
    }

    const QString name = optionName(*given);
    const bool takesFile = given == &save_ || given == &load_ || given == &verify_;
    // An option can be set with an empty value, as in --save-image "".
    if (takesFile && parser.value(*given).isEmpty())
        return QStringLiteral("Option '%1' needs a file.").arg(name);
    if (parser.isSet(length_) && given != &save_ && given != &erase_)
        return QStringLiteral("Option 'length' goes with --save-image or --erase: the bytes of "
                              "'%1' give its length.")
            .arg(name);
    if (parser.isSet(noVerify_) && (given == &save_ || given == &verify_))
        return QStringLiteral("Option 'no-verify' goes with --load-image, --erase or "
                              "--write-hex.");
    if (parser.isSet(fill_) && given != &erase_)
        return QStringLiteral("Option 'fill' goes with --erase.");
    if (parser.isSet(from_) && given == &writeHex_)
        return QStringLiteral("Option 'from' does not go with --write-hex: its ADDRESS is the "
                              "first address.");
    // Must come before checkValues(), which takes the first positional argument without looking
    // whether there is one.
    if (given == &writeHex_ && parser.positionalArguments().isEmpty())
        return QStringLiteral("Option 'write-hex' needs an ADDRESS and the BYTES after it.");
    return checkValues(parser, device);
}

QString ImageOptions::checkValues(const QCommandLineParser &parser, CommandSet::Device device) const
{
    const bool writingHex = parser.isSet(writeHex_);
    // The address has two homes: the value of --write-hex itself, or --from. The messages below
    // name the one that was used.
    const QCommandLineOption &addressOption = writingHex ? writeHex_ : from_;
    int from = ImageRequest::kDefaultFrom;
    if (parser.isSet(addressOption)) {
        const QString text = parser.value(addressOption);
        const std::optional<int> given = address(text);
        if (!given)
            return QStringLiteral("Option '%1' takes an address from %2 to %3, not '%4'.")
                .arg(optionName(addressOption))
                .arg(CommandSet::kLowestAddress)
                .arg(CommandSet::kHighestAddress)
                .arg(text);
        from = *given;
    }
    int count = ImageRequest::kDefaultLength;
    if (parser.isSet(length_)) {
        const QString text = parser.value(length_);
        const std::optional<int> given = length(text);
        if (!given)
            return QStringLiteral("Option 'length' takes a number of bytes from 1 to %1, not "
                                  "'%2'.")
                .arg(CommandSet::kHighestAddress + 1)
                .arg(text);
        count = *given;
    }
    if (parser.isSet(fill_) && !byte(parser.value(fill_)))
        return QStringLiteral("Option 'fill' takes a byte, 0 to 255 or 0x00 to 0xFF, not '%1'.")
            .arg(parser.value(fill_));
    if (writingHex) {
        const QString text = parser.positionalArguments().constFirst();
        const std::optional<QByteArray> bytes = hexBytes(text);
        if (!bytes)
            return QStringLiteral("Option 'write-hex' takes the bytes as pairs of hex digits, "
                                  "such as \"48 65 00 FF\", not '%1'.")
                .arg(text);
        // "4865 00FF" makes this 4, replacing the default.
        count = static_cast<int>(bytes->size());
    }
    // The length of an image file is known only when it is read; the run checks it then.
    const bool lengthKnown = parser.isSet(save_) || parser.isSet(erase_) || writingHex;
    // For --load-image and --verify-image a count of 1 puts only the first address to the test.
    // address() does not know the device, so it alone cannot tell whether this memory has that
    // address.
    if (const std::optional<QString> error =
            ImageTransfer::rangeError(device, from, lengthKnown ? count : 1))
        return QStringLiteral("The range does not fit: %1.").arg(*error);
    return QString();
}

ImageRequest ImageOptions::request(const QCommandLineParser &parser) const
{
    using Command = ImageRequest::Command;
    ImageRequest request;
    const QCommandLineOption *given = command(parser);
    if (given == &save_)
        request.command = Command::Save;
    else if (given == &load_)
        request.command = Command::Load;
    else if (given == &verify_)
        request.command = Command::Verify;
    else if (given == &erase_)
        request.command = Command::Erase;
    else
        request.command = Command::WriteHex;
    if (given == &save_ || given == &load_ || given == &verify_) {
        request.file = parser.value(*given);
        // A file of that name is ./-, as for any program that reads and writes streams.
        request.standardStream = request.file == kStandardStream;
    }

    if (given == &writeHex_) {
        request.place.from = address(parser.value(writeHex_)).value_or(ImageRequest::kDefaultFrom);
        request.bytes = hexBytes(parser.positionalArguments().value(0)).value_or(QByteArray());
        request.length = static_cast<int>(request.bytes.size());
    } else {
        request.place.from = address(parser.value(from_)).value_or(ImageRequest::kDefaultFrom);
        request.length = length(parser.value(length_)).value_or(ImageRequest::kDefaultLength);
    }
    request.fill = byte(parser.value(fill_)).value_or(ImageRequest::kDefaultFill);
    request.verify = !parser.isSet(noVerify_);
    request.progress = parser.isSet(progress_);
    return request;
}

std::optional<int> ImageOptions::address(const QString &text)
{
    return numberIn(text, kDecimal, CommandSet::kLowestAddress, CommandSet::kHighestAddress);
}

std::optional<int> ImageOptions::length(const QString &text)
{
    return numberIn(text, kDecimal, 1, CommandSet::kHighestAddress + 1);
}

std::optional<uchar> ImageOptions::byte(const QString &text)
{
    // The prefix decides the base: "0X1f" is 31, "31" is 31, "1f" is refused, and so is "0x" with
    // no digit after it. A leading zero does not mean octal: "010" is 10.
    const bool hex = text.startsWith(kHexPrefix, Qt::CaseInsensitive);
    const std::optional<int> value =
        hex ? numberIn(text.mid(kHexPrefix.size()), kHex, 0, kHighestByte)
            : numberIn(text, kDecimal, 0, kHighestByte);
    if (!value)
        return std::nullopt;
    return static_cast<uchar>(*value);
}

std::optional<QByteArray> ImageOptions::hexBytes(const QString &text)
{
    const QStringList groups =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Blank text is refused rather than giving no bytes, so a checked --write-hex has a length of
    // at least 1.
    if (groups.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    for (const QString &group : groups) {
        // Digits pair up within a group only: "4 86 5" is refused though it has four digits.
        if (group.size() % kDigitsPerByte != 0 || !allDigits(group, kHex))
            return std::nullopt;
        // "4865" is taken at 0 and 2, giving 0x48 and 0x65. toInt() needs no ok flag, as the group
        // has been found to be hex digits.
        for (qsizetype i = 0; i < group.size(); i += kDigitsPerByte)
            bytes += static_cast<char>(group.mid(i, kDigitsPerByte).toInt(nullptr, kHex));
    }
    return bytes;
}
