#include "imagerun.h"

#include "finalcommit.h"
#include "hextext.h"
#include "inputfile.h"
#include "outputfile.h"
#include "signalstop.h"

#include <QCoreApplication>

namespace {

using Command = ImageRequest::Command;
using Outcome = ImageResult::Outcome;

constexpr char kNewline = '\n';
bool writes(Command command)
{
    return command == Command::Load || command == Command::Erase || command == Command::WriteHex;
}

} // namespace

ImageRun::ImageRun(const QString &port1Device, const QString &port2Device, LinkTrace *trace)
    : trace_(trace), ports_(RegularFileCheck::commPorts(port1Device, port2Device)),
      transfer_(link_, *this)
{
    link_.setDevice(CommPort::One, port1Device);
    link_.setDevice(CommPort::Two, port2Device);
    link_.setTrace(trace_);
}

ImageRun::~ImageRun() = default;

int ImageRun::run(const ImageRequest &request, DescriptorDevice &out, QIODevice &err)
{
    SignalStop stop;
    QString error;
    if (!stop.start(&error)) {
        tell(err, QStringLiteral("cannot catch Ctrl-C: %1").arg(error));
        return kFailure;
    }
    QObject::connect(&stop, &SignalStop::stopAsked, &stop, [this] { transfer_.stop(); });

    // The image to write or compare with is read, and the file to save into made, before the
    // reader is asked for anything: a minute of work is not wasted on a file that fails.
    const Image image = imageOf(request);
    if (image.failed) {
        // A stop interrupts a read that waits rather than have it start again: the stop, not
        // the read, is what ended the run.
        if (stop.signalNumber() != 0)
            return stopped(request, stop.signalNumber(),
                           QStringLiteral("before anything was sent to the reader"), false, err);
        tell(err, image.failure);
        return *image.failed;
    }
    const bool toStandardOutput = request.command == Command::Save && request.standardStream;
    if (toStandardOutput) {
        RegularFileCheck check(ports_);
        if (!check.acceptsStream(
                out.descriptor(),
                QStringLiteral("send it through a program (| xxd) or to a file (> card.bin)"))) {
            tell(err, QStringLiteral("cannot write the image to the standard output: %1")
                          .arg(check.error()));
            return kFailure;
        }
    }
    std::unique_ptr<OutputFile> saved;
    if (request.command == Command::Save && !toStandardOutput) {
        saved = std::make_unique<OutputFile>(request.file, ports_);
        if (!saved->open()) {
            tell(err, QStringLiteral("cannot write %1: %2").arg(request.file, saved->error()));
            return kFailure;
        }
    }

    if (ProgressMeter::wanted(request.progress)) {
        meter_ = std::make_unique<ProgressMeter>(err, ProgressMeter::styleForStderr());
        meter_->start();
    }
    const ImageResult result = transfer(request, image.bytes);
    if (meter_)
        meter_->finish();

    if (result.outcome == Outcome::Stopped)
        return stopped(request, stop.signalNumber(), reached(request, result), false, err);
    // A failure says more than a stop that came after it.
    if (!result.succeeded())
        return report(request, result, err);
    if (toStandardOutput) {
        // Written as a whole once read, as an image on the disk is; a stop that came before
        // leaves the standard output without any of it.
        if (stop.signalNumber() != 0)
            return stopped(request, stop.signalNumber(), reached(request, result), false, err);
        const int written = writeOut(result.image, out, stop, err);
        if (written != kSuccess)
            return written;
    }
    if (saved) {
        const FinalCommit::Outcome committed = FinalCommit::commit(*saved, result.image, stop);
        if (committed.stopSignal != 0)
            return stopped(request, committed.stopSignal, reached(request, result),
                           committed.written, err);
        if (!committed.written) {
            tell(err, QStringLiteral("cannot write %1: %2").arg(request.file, saved->error()));
            return kFailure;
        }
    }
    // After the last byte, when nothing was left for the stop to interrupt: still a stop.
    if (stop.signalNumber() != 0)
        return stopped(request, stop.signalNumber(), reached(request, result), toStandardOutput,
                       err);
    return report(request, result, err);
}

int ImageRun::stopped(const ImageRequest &request, int signalNumber, const QString &reached,
                      bool saved, QIODevice &err)
{
    QString text =
        QStringLiteral("stopped by %1 %2").arg(SignalStop::nameOf(signalNumber), reached);
    if (request.command == Command::Save && request.standardStream)
        text += saved ? QStringLiteral("; the image was written to the standard output")
                      : QStringLiteral("; nothing was written to the standard output");
    else if (request.command == Command::Save)
        text += QStringLiteral("; ") + FinalCommit::fateOf(request.file, saved);
    tell(err, text);
    return SignalStop::exitStatus(signalNumber);
}

ImageRun::Image ImageRun::imageOf(const ImageRequest &request) const
{
    Image image;
    switch (request.command) {
    case Command::Save:
        return image;
    case Command::Erase:
        image.bytes = QByteArray(request.length, static_cast<char>(request.fill));
        return image;
    case Command::WriteHex:
        image.bytes = request.bytes;
        return image;
    case Command::Load:
    case Command::Verify:
        break;
    }
    // One byte more than any memory has is enough to know that the file does not fit; its size
    // says by how much.
    const qint64 most = qint64(CommandSet::kHighestAddress) + 2;
    const InputFile::Content content = request.standardStream
                                           ? InputFile::readStandardInput(ports_, most)
                                           : InputFile::read(request.file, ports_, most);
    if (!content.error.isEmpty()) {
        image.failure = QStringLiteral("cannot read %1: %2").arg(fileName(request), content.error);
        image.failed = kFailure;
        return image;
    }
    image.bytes = content.bytes;
    if (image.bytes.isEmpty()) {
        image.failure = QStringLiteral("%1 is empty: it has no byte to %2")
                            .arg(imageName(request), request.command == Command::Load
                                                         ? QStringLiteral("write")
                                                         : QStringLiteral("compare"));
        image.failed = kUsageError;
        return image;
    }
    if (const std::optional<QString> error =
            CommandSet::reader().rangeError(request.device, request.from, content.size)) {
        image.failure = QStringLiteral("%1 does not fit: %2").arg(imageName(request), *error);
        image.failed = kUsageError;
    }
    return image;
}

ImageResult ImageRun::transfer(const ImageRequest &request, const QByteArray &image)
{
    ImageTransfer::Place place;
    place.port = request.port;
    place.device = request.device;
    place.from = request.from;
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
        return kSuccess;
    case Outcome::Differs: {
        const ImageResult::Difference &difference = result.difference;
        const int length = result.length;
        tell(err, QStringLiteral("the %1 memory differs from %2 at address %3: %2 has %4, the "
                                 "memory %5; %6 of %7 bytes differ")
                      .arg(CommandSet::reader().name(request.device), source(request))
                      .arg(difference.address)
                      .arg(HexText::byte(difference.expected), HexText::byte(difference.found))
                      .arg(difference.count)
                      .arg(length));
        return kFailure;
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
        return kFailure;
    case Outcome::Stopped:
        break;
    }
    return kFailure;
}

QString ImageRun::reached(const ImageRequest &request, const ImageResult &result)
{
    const bool checked = writes(request.command) && request.verify;
    const int length = result.length;
    if (!writes(request.command))
        return QStringLiteral("after reading %1 of %2 bytes").arg(result.done).arg(length);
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
        return kSuccess;
    const int signalNumber = stop.signalNumber();
    if (signalNumber != 0) {
        tell(err, QStringLiteral("stopped by %1 while the image was written to the standard "
                                 "output, which may have only part of it")
                      .arg(SignalStop::nameOf(signalNumber)));
        return SignalStop::exitStatus(signalNumber);
    }
    tell(
        err,
        QStringLiteral("cannot write the image to the standard output: %1").arg(out.errorString()));
    return kFailure;
}

bool ImageRun::tell(QIODevice &err, const QString &text)
{
    const QByteArray line =
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text).toUtf8() + kNewline;
    return err.write(line) == line.size();
}

void ImageRun::progressed(int done, int total)
{
    if (meter_)
        meter_->update(done, total);
}
