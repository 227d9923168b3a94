#include "imagerun.h"

#include "exitstatus.h"
#include "finalcommit.h"
#include "hextext.h"
#include "inputfile.h"
#include "programline.h"
#include "signalstop.h"

namespace {

using Command = ImageRequest::Command;
using Outcome = ImageResult::Outcome;
using Kind = OperationObserver::MessageKind;

bool writes(Command command)
{
    return command == Command::Load || command == Command::Erase || command == Command::WriteHex;
}

void tell(QIODevice &err, const QString &text)
{
    // Told as the run fails: its exit status says so even where err cannot be written.
    static_cast<void>(ProgramLine::tell(err, text));
}

bool toStandardOutput(const ImageRequest &request)
{
    return request.command == Command::Save && request.standardStream;
}

} // namespace

ImageRun::ImageRun(ReaderLink &link)
    : ports_(RegularFileCheck::commPorts(link.device(CommPort::One), link.device(CommPort::Two))),
      transfer_(link, *this)
{}

ImageRun::~ImageRun() = default;

int ImageRun::run(const ImageRequest &request, DescriptorDevice &out, QIODevice &err)
{
    SignalStop stop;
    if (!stop.start(err))
        return ExitStatus::kFailure;
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { transfer_.stop(); });

    // The image to write or compare with is read, and the file to save into made, before the
    // reader is asked for anything: a minute of work is not wasted on a file that fails.
    Kind failed = Kind::Failure;
    QString failure;
    const std::optional<QByteArray> image = imageOf(request, &failed, &failure);
    if (!image) {
        // A stop interrupts a read that waits rather than have it start again: the stop, not
        // the read, is what ended the run.
        if (stop.signalNumber() != 0)
            return stopped(request, stop.signalNumber(),
                           QStringLiteral("before anything was sent to the reader"), false, err);
        tell(err, failure);
        return ExitStatus::of(failed);
    }
    if (toStandardOutput(request) && !standardOutputTakes(out, err))
        return ExitStatus::kFailure;
    std::optional<FinalCommit> saved;
    if (request.command == Command::Save && !toStandardOutput(request)) {
        saved.emplace(request.file, ports_);
        if (!saved->open(err))
            return ExitStatus::kFailure;
    }

    const ImageResult result = transferShown(request, *image, err);
    if (result.outcome == Outcome::Stopped)
        return stopped(request, stop.signalNumber(), reached(request, result), false, err);
    // A failure says more than a stop that came after it.
    if (!result.succeeded())
        return report(request, result, err);
    return finish(request, result, out, saved ? &*saved : nullptr, stop, err);
}

bool ImageRun::standardOutputTakes(DescriptorDevice &out, QIODevice &err) const
{
    RegularFileCheck check(ports_);
    if (check.acceptsStream(
            out.descriptor(),
            QStringLiteral("send it through a program (| xxd) or to a file (> card.bin)")))
        return true;
    tell(err,
         QStringLiteral("cannot write the image to the standard output: %1").arg(check.error()));
    return false;
}

ImageResult ImageRun::transferShown(const ImageRequest &request, const QByteArray &image,
                                    QIODevice &err)
{
    if (ProgressMeter::wanted(request.progress)) {
        meter_ = std::make_unique<ProgressMeter>(err, ProgressMeter::styleForStderr());
        meter_->start();
    }
    const ImageResult result = transfer(request, image);
    if (meter_)
        meter_->finish();
    return result;
}

int ImageRun::finish(const ImageRequest &request, const ImageResult &result, DescriptorDevice &out,
                     FinalCommit *saved, const SignalStop &stop, QIODevice &err) const
{
    const bool streamed = toStandardOutput(request);
    if (streamed) {
        // Written as a whole once read, as an image on the disk is; a stop that came before
        // leaves the standard output without any of it.
        if (stop.signalNumber() != 0)
            return stopped(request, stop.signalNumber(), reached(request, result), false, err);
        const int written = writeOut(result.image, out, stop, err);
        if (written != ExitStatus::kSuccess)
            return written;
    }
    if (saved) {
        const FinalCommit::Outcome committed = saved->commit(result.image, stop, err);
        if (committed.stopSignal != 0)
            return stopped(request, committed.stopSignal, reached(request, result),
                           committed.written, err);
        if (!committed.written)
            return ExitStatus::kFailure;
    }
    // After the last byte, when nothing was left for the stop to interrupt: still a stop.
    if (stop.signalNumber() != 0)
        return stopped(request, stop.signalNumber(), reached(request, result), streamed, err);
    return report(request, result, err);
}

int ImageRun::stopped(const ImageRequest &request, int signalNumber, const QString &reached,
                      bool saved, QIODevice &err)
{
    QString text = SignalStop::stoppedBy(signalNumber) + QLatin1Char(' ') + reached;
    if (toStandardOutput(request))
        text += saved ? QStringLiteral("; the image was written to the standard output")
                      : QStringLiteral("; nothing was written to the standard output");
    else if (request.command == Command::Save)
        text += QStringLiteral("; ") + FinalCommit::fateOf(request.file, saved);
    tell(err, text);
    return ExitStatus::stoppedBy(signalNumber);
}

std::optional<QByteArray> ImageRun::imageOf(const ImageRequest &request, Kind *kind,
                                            QString *error) const
{
    switch (request.command) {
    case Command::Save:
        return QByteArray();
    case Command::Erase:
        return QByteArray(request.length, static_cast<char>(request.fill));
    case Command::WriteHex:
        return request.bytes;
    case Command::Load:
    case Command::Verify:
        break;
    }
    // One byte more than any memory has is enough to know that the file does not fit; its size
    // says by how much.
    const qint64 most = qint64(CommandSet::kHighestAddress) + 2;
    QString why;
    const std::optional<InputFile::Content> content =
        request.standardStream ? InputFile::readStandardInput(ports_, most, &why)
                               : InputFile::read(request.file, ports_, most, &why);
    if (!content) {
        *kind = Kind::Failure;
        *error = QStringLiteral("cannot read %1: %2").arg(fileName(request), why);
        return std::nullopt;
    }
    *kind = Kind::Refusal;
    if (content->bytes.isEmpty()) {
        *error = QStringLiteral("%1 is empty: it has no byte to %2")
                     .arg(imageName(request), request.command == Command::Load
                                                  ? QStringLiteral("write")
                                                  : QStringLiteral("compare"));
        return std::nullopt;
    }
    if (const std::optional<QString> range = CommandSet::reader().rangeError(
            request.place.device, request.place.from, content->size)) {
        *error = QStringLiteral("%1 does not fit: %2").arg(imageName(request), *range);
        return std::nullopt;
    }
    return content->bytes;
}

ImageResult ImageRun::transfer(const ImageRequest &request, const QByteArray &image)
{
    const ImageTransfer::Place &place = request.place;
    switch (request.command) {
    case Command::Save:
        return transfer_.save(place, request.length);
    case Command::Verify:
        return transfer_.verify(place, image);
    case Command::Load:
    case Command::Erase:
    case Command::WriteHex:
        break;
    }
    return transfer_.load(
        place, image, request.verify ? ImageTransfer::Check::ReadBack : ImageTransfer::Check::None);
}

int ImageRun::report(const ImageRequest &request, const ImageResult &result, QIODevice &err) const
{
    switch (result.outcome) {
    case Outcome::Done:
        return ExitStatus::kSuccess;
    case Outcome::Differs: {
        const ImageResult::Difference &difference = result.difference;
        const int length = result.length;
        tell(err, QStringLiteral("the %1 memory differs from %2 at address %3: %2 has %4, the "
                                 "memory %5; %6 of %7 bytes differ")
                      .arg(CommandSet::reader().name(request.place.device), source(request))
                      .arg(difference.address)
                      .arg(HexText::byte(difference.expected), HexText::byte(difference.found))
                      .arg(difference.count)
                      .arg(length));
        return ExitStatus::kFailure;
    }
    case Outcome::Failed:
        if (result.failedAddress < 0)
            tell(err, result.detail.isEmpty()
                          ? result.failure
                          : QStringLiteral("%1: %2").arg(result.failure, result.detail));
        else
            tell(err, QStringLiteral("%1 at address %2, %3")
                          .arg(result.failure)
                          .arg(result.failedAddress)
                          .arg(reached(request, result)));
        return ExitStatus::kFailure;
    case Outcome::Stopped:
        break;
    }
    return ExitStatus::kFailure;
}

QString ImageRun::reached(const ImageRequest &request, const ImageResult &result)
{
    const bool checked = writes(request.command) && request.verify;
    const int length = result.length;
    if (!writes(request.command))
        return QStringLiteral("after reading %1 of %2 bytes").arg(result.done).arg(length);
    // done counts written bytes, then read-back bytes on top: of length 256, 100 means still
    // writing, and 300 means all written and 44 read back. Without a read-back, 256 is worded as
    // "256 of 256".
    if (!checked || result.done < length)
        return QStringLiteral("after writing %1 of %2 bytes").arg(result.done).arg(length);
    return QStringLiteral("after writing all %1 bytes and reading back %2 of them")
        .arg(length)
        .arg(result.done - length);
}

QString ImageRun::source(const ImageRequest &request)
{
    switch (request.command) {
    case Command::Erase:
        return QStringLiteral("the fill");
    case Command::WriteHex:
        return QStringLiteral("the bytes written");
    case Command::Save:
    case Command::Load:
    case Command::Verify:
        break;
    }
    return fileName(request);
}

QString ImageRun::fileName(const ImageRequest &request)
{
    if (!request.standardStream)
        return request.file;
    return request.command == Command::Save ? QStringLiteral("the standard output")
                                            : QStringLiteral("the standard input");
}

QString ImageRun::imageName(const ImageRequest &request)
{
    if (request.standardStream)
        return QStringLiteral("the image on ") + fileName(request);
    return QStringLiteral("the image ") + request.file;
}

int ImageRun::writeOut(const QByteArray &image, DescriptorDevice &out, const SignalStop &stop,
                       QIODevice &err)
{
    // Every byte is known to have gone, or why not: a reader that has gone (a broken pipe)
    // fails the run, and a stop ends a write that waits for a reader that does not read.
    if (out.write(image) == image.size())
        return ExitStatus::kSuccess;
    const int signalNumber = stop.signalNumber();
    if (signalNumber != 0) {
        tell(err, SignalStop::stoppedBy(signalNumber) +
                      QStringLiteral(" while the image was written to the standard output, "
                                     "which may have only part of it"));
        return ExitStatus::stoppedBy(signalNumber);
    }
    tell(
        err,
        QStringLiteral("cannot write the image to the standard output: %1").arg(out.errorString()));
    return ExitStatus::kFailure;
}

void ImageRun::progressed(int done, int total)
{
    // meter_ exists only if run() found that progress was wanted.
    if (meter_)
        meter_->update(done, total);
}
