/*
 * Runs an image transfer over the reader link: open() first, then a walk over the range, a check
 * that the line is quiet, a comparison where one is wanted, and finish(), which closes the port.
 * The steps share one ImageResult; a step that ends the transfer early writes the outcome there
 * and returns false, and the later steps but finish() are skipped. A stop can arrive while a wait
 * is running, so stopRequested_ is tested again along the way and takes precedence over a failure.
 */
#include "imagetransfer.h"

#include "imageobserver.h"
#include "readerlink.h"

#include <optional>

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
    // Nothing was opened, so finish() and its close are skipped.
    if (!open(place, kSaveOperation, result))
        return result;
    // The closing check runs only after a full read; from 256 with length 4 it is given address
    // 259.
    if (readRange(place, length, result))
        inStepAtEnd(place.from + length - 1, result);
    return finish(std::move(result));
}

ImageResult ImageTransfer::load(const Place &place, const QByteArray &image, Check check)
{
    ImageResult result;
    const int length = static_cast<int>(image.size());
    // Eight bytes make 16 steps with a read-back and 8 without.
    result.total = check == Check::ReadBack ? kPassesWithReadBack * length : length;
    result.length = length;
    if (!open(place, kLoadOperation, result))
        return result;
    // After a failed or stopped write nothing is read back, and the bytes already written are not
    // undone.
    if (!writeRange(place, image, result))
        return finish(std::move(result));
    if (check == Check::None) {
        inStepAtEnd(place.from + length - 1, result);
        return finish(std::move(result));
    }
    // Compared only once the line proved quiet, since bytes out of step could show differences the
    // memory does not have.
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
    // Set before the wait is aborted, so that the code it wakes finds the flag and reports a stop.
    // Nothing in this class clears it, so later transfers of the same object end in open() too.
    stopRequested_ = true;
    link_.abortWait();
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
    result.image.clear();
    result.image.reserve(length);
    // The loop gets the flag's address, not its value, so that a stop made during the walk can be
    // seen.
    const RangeLoop loop(RangeLoop::Policy::StopAtFirstFailure, &stopRequested_);
    const RangeLoop::Walk walk =
        loop.read(exchanges_, CommandSet::reader().letter(Access::Read, place.device), place.from,
                  length, [&](int, int address, const ReaderExchanges::ByteRead &byte) {
                      if (byte.failure) {
                          fail(result, byte.outOfStep ? kNamesItsPlace : address, *byte.failure);
                          return RangeLoop::Step::Failed;
                      }
                      result.image += byte.data->bytes;
                      step(result);
                      return RangeLoop::Step::Next;
                  });
    return ended(walk, result);
}

bool ImageTransfer::writeRange(const Place &place, const QByteArray &image, ImageResult &result)
{
    const RangeLoop loop(RangeLoop::Policy::StopAtFirstFailure, &stopRequested_);
    const RangeLoop::Walk walk = loop.write(
        exchanges_, CommandSet::reader().letter(Access::Write, place.device), place.from, image,
        [&](int, int address, const ReaderExchanges::ByteWritten &written) {
            if (written.failure) {
                fail(result, written.outOfStep ? kNamesItsPlace : address, *written.failure);
                return RangeLoop::Step::Failed;
            }
            step(result);
            return RangeLoop::Step::Next;
        });
    return ended(walk, result);
}

bool ImageTransfer::ended(const RangeLoop::Walk &walk, ImageResult &result)
{
    // The callback has already recorded a failure of the exchange; only a stop before an address
    // is still to be noted. With the flag set, fail() drops the address and the text.
    if (walk.end == RangeLoop::End::Stopped)
        fail(result, *walk.endAddress, QString());
    return walk.done();
}

void ImageTransfer::compareWith(const Place &place, const QByteArray &image, ImageResult &result)
{
    // Without a difference the outcome stays Done, its starting value.
    if (const std::optional<ImageResult::Difference> difference =
            ByteDifference::between(place.from, image, result.image)) {
        result.outcome = ImageResult::Outcome::Differs;
        result.difference = *difference;
    }
}

bool ImageTransfer::inStepAtEnd(int lastAddress, ImageResult &result)
{
    const std::optional<QString> late =
        ReaderExchanges::unanswered(exchanges_.quietAtEnd(), CommandSet::afterAddress(lastAddress));
    // Tested after the wait for quiet, during which a stop may have come, and before late, so that
    // the stop decides the outcome.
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
    // The count runs on from writing into reading back: in a checked load of 8 bytes the first
    // byte read back is step 9 of 16.
    ++result.done;
    observer_.progressed(result.done, result.total);
}

ImageResult ImageTransfer::finish(ImageResult result)
{
    link_.close();
    return result;
}
