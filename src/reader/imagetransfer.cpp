#include "imagetransfer.h"

#include "imageobserver.h"
#include "readerlink.h"

#include <algorithm>

namespace {

using Access = CommandSet::Access;

const QString kSaveOperation = QStringLiteral("save image");
const QString kLoadOperation = QStringLiteral("load image");
const QString kVerifyOperation = QStringLiteral("verify image");

// A failure whose text names its place itself.
constexpr int kNamesItsPlace = -1;

// A load that reads its work back goes over each byte twice.
constexpr int kPassesWithReadBack = 2;

} // namespace

ImageTransfer::ImageTransfer(ReaderLink &link, ImageObserver &observer)
    : link_(link), exchanges_(link), observer_(observer)
{}

ImageResult ImageTransfer::save(const Place &place, int length)
{
    ImageResult result;
    result.total = length;
    result.length = length;
    if (!open(place, kSaveOperation, result))
        return result;
    if (readRange(place, length, result))
        inStepAtEnd(place.from + length - 1, result);
    return finish(std::move(result));
}

ImageResult ImageTransfer::load(const Place &place, const QByteArray &image, Check check)
{
    ImageResult result;
    const int length = static_cast<int>(image.size());
    result.total = check == Check::ReadBack ? kPassesWithReadBack * length : length;
    result.length = length;
    if (!open(place, kLoadOperation, result))
        return result;
    if (!writeRange(place, image, result))
        return finish(std::move(result));
    if (check == Check::None) {
        inStepAtEnd(place.from + length - 1, result);
        return finish(std::move(result));
    }
    if (readRange(place, length, result) && inStepAtEnd(place.from + length - 1, result))
        compareWith(place, image, result);
    return finish(std::move(result));
}

ImageResult ImageTransfer::verify(const Place &place, const QByteArray &image)
{
    ImageResult result;
    const int length = static_cast<int>(image.size());
    result.total = length;
    result.length = length;
    if (!open(place, kVerifyOperation, result))
        return result;
    if (readRange(place, length, result) && inStepAtEnd(place.from + length - 1, result))
        compareWith(place, image, result);
    return finish(std::move(result));
}

void ImageTransfer::stop()
{
    stopRequested_ = true;
    link_.abortWait();
}

int ImageTransfer::highestAddress(CommandSet::Device device)
{
    const std::optional<int> size = CommandSet::reader().entry(device).size;
    return size ? *size - 1 : CommandSet::kHighestAddress;
}

std::optional<QString> ImageTransfer::rangeError(CommandSet::Device device, int from,
                                                 qsizetype length)
{
    const int highest = highestAddress(device);
    if (from < CommandSet::kLowestAddress || from > highest)
        return QStringLiteral("the address %1 is beyond the %2 memory's last address, %3")
            .arg(from)
            .arg(CommandSet::reader().name(device))
            .arg(highest);
    if (length < 1)
        return QStringLiteral("the range is empty");
    if (length - 1 > highest - from)
        return QStringLiteral("%1 bytes from address %2 go beyond the %3 memory's last address, "
                              "%4")
            .arg(length)
            .arg(from)
            .arg(CommandSet::reader().name(device))
            .arg(highest);
    return std::nullopt;
}

std::optional<ImageResult::Difference> ImageTransfer::compare(int from, const QByteArray &expected,
                                                              const QByteArray &found)
{
    std::optional<ImageResult::Difference> difference;
    const qsizetype length = std::max(expected.size(), found.size());
    for (qsizetype i = 0; i < length; ++i) {
        // A byte missing on one side differs from any byte on the other; it is shown as 0.
        const uchar want = i < expected.size() ? static_cast<uchar>(expected.at(i)) : 0;
        const uchar got = i < found.size() ? static_cast<uchar>(found.at(i)) : 0;
        const bool alike = i < expected.size() && i < found.size() && want == got;
        if (alike)
            continue;
        if (!difference)
            difference = ImageResult::Difference{from + static_cast<int>(i), want, got, 0};
        ++difference->count;
    }
    return difference;
}

bool ImageTransfer::open(const Place &place, const QString &operation, ImageResult &result)
{
    link_.operationStarted(operation);
    if (stopRequested_) {
        result.outcome = ImageResult::Outcome::Stopped;
        return false;
    }
    if (!link_.open(place.port)) {
        result.outcome = ImageResult::Outcome::Failed;
        result.failure = CommandSet::kUnableToOpen;
        result.detail = link_.error();
        return false;
    }
    return true;
}

bool ImageTransfer::readRange(const Place &place, int length, ImageResult &result)
{
    const char letter = CommandSet::reader().letter(Access::Read, place.device);
    result.image.clear();
    result.image.reserve(length);
    for (int i = 0; i < length; ++i) {
        const int address = place.from + i;
        if (stopRequested_) {
            fail(result, address, QString());
            return false;
        }
        const ReaderExchanges::ByteRead byte =
            exchanges_.readByte(letter, address, ReaderExchanges::Rules::Strict);
        if (byte.failure) {
            fail(result, byte.outOfStep ? kNamesItsPlace : address, *byte.failure);
            return false;
        }
        result.image += byte.data->bytes;
        step(result);
    }
    return true;
}

bool ImageTransfer::writeRange(const Place &place, const QByteArray &image, ImageResult &result)
{
    const char letter = CommandSet::reader().letter(Access::Write, place.device);
    for (qsizetype i = 0; i < image.size(); ++i) {
        const int address = place.from + static_cast<int>(i);
        if (stopRequested_) {
            fail(result, address, QString());
            return false;
        }
        const ReaderExchanges::ByteWritten written = exchanges_.writeByte(
            letter, address, static_cast<uchar>(image.at(i)), ReaderExchanges::Rules::Strict);
        if (written.failure) {
            fail(result, written.outOfStep ? kNamesItsPlace : address, *written.failure);
            return false;
        }
        step(result);
    }
    return true;
}

void ImageTransfer::compareWith(const Place &place, const QByteArray &image, ImageResult &result)
{
    if (const std::optional<ImageResult::Difference> difference =
            compare(place.from, image, result.image)) {
        result.outcome = ImageResult::Outcome::Differs;
        result.difference = *difference;
    }
}

bool ImageTransfer::inStepAtEnd(int lastAddress, ImageResult &result)
{
    const std::optional<QString> late =
        ReaderExchanges::unanswered(exchanges_.quietAtEnd(), CommandSet::afterAddress(lastAddress));
    if (stopRequested_) {
        result.outcome = ImageResult::Outcome::Stopped;
        return false;
    }
    if (late) {
        // The bytes taken may be answers to other commands than their own: none can be trusted.
        fail(result, kNamesItsPlace, *late);
        return false;
    }
    return true;
}

void ImageTransfer::fail(ImageResult &result, int address, const QString &failure)
{
    // A wait the stop cut short ends like a silent reader: that is not the reader's fault.
    if (stopRequested_) {
        result.outcome = ImageResult::Outcome::Stopped;
        return;
    }
    result.outcome = ImageResult::Outcome::Failed;
    result.failure = failure;
    result.failedAddress = address;
}

void ImageTransfer::step(ImageResult &result)
{
    ++result.done;
    observer_.progressed(result.done, result.total);
}

ImageResult ImageTransfer::finish(ImageResult result)
{
    link_.close();
    return result;
}
