#pragma once

#include "descriptordevice.h"
#include "finalcommit.h"
#include "imageobserver.h"
#include "imagerequest.h"
#include "imageresult.h"
#include "imagetransfer.h"
#include "operationobserver.h"
#include "progressmeter.h"
#include "readerlink.h"
#include "regularfilecheck.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class SignalStop;

// One whole-image command run without a window: the image file read or written, the transfer
// through the reader, progress and the outcome on stderr, and the exit status. Ctrl-C, SIGTERM,
// SIGHUP or SIGQUIT stops it between two bytes; one that comes once the saved image's last byte
// is written lets that image be kept, and the run says so. A saved image goes to a file of its own
// in the target's folder and takes the target's name only once every byte is on the disk, so a run
// that fails or is stopped leaves no part of an image under that name, and an existing file there
// as it was. Images are read from and saved to regular files only, never to the line to the
// reader; or, for the file "-", from the standard input or to the standard output, where a save
// writes the whole image once it is read and checked, and nothing is atomic about it.
class ImageRun : private ImageObserver
{
public:
    // The link the run set up, with its ports' devices and the trace.
    explicit ImageRun(ReaderLink &link);
    ~ImageRun() override;

    // Runs the request, telling err what went wrong and, when progress is wanted, how far it
    // has got; out takes a saved image given as "-". Returns the exit status.
    int run(const ImageRequest &request, DescriptorDevice &out, QIODevice &err);

private:
    // The bytes to write or compare with (none for a save); nothing, with the kind of the
    // failure and *error saying it, when there are none.
    std::optional<QByteArray> imageOf(const ImageRequest &request,
                                      OperationObserver::MessageKind *kind, QString *error) const;
    // Whether the standard output may take a saved image; told on err when not.
    bool standardOutputTakes(DescriptorDevice &out, QIODevice &err) const;
    // The transfer, with progress on err when it is wanted.
    ImageResult transferShown(const ImageRequest &request, const QByteArray &image, QIODevice &err);
    ImageResult transfer(const ImageRequest &request, const QByteArray &image);
    // A transfer that succeeded: the saved image written out or committed, then the outcome.
    int finish(const ImageRequest &request, const ImageResult &result, DescriptorDevice &out,
               FinalCommit *saved, const SignalStop &stop, QIODevice &err) const;
    // Says how far the run got when the signal stopped it and, for a save, whether the image
    // was saved; returns the exit status.
    static int stopped(const ImageRequest &request, int signalNumber, const QString &reached,
                       bool saved, QIODevice &err);
    int report(const ImageRequest &request, const ImageResult &result, QIODevice &err) const;
    // Where a transfer that ended early had got to: "after reading 5 of 20 bytes".
    static QString reached(const ImageRequest &request, const ImageResult &result);
    // What the memory was compared with: the file, or the bytes written.
    static QString source(const ImageRequest &request);
    // The image file as the messages name it: its name, or the standard stream for "-".
    static QString fileName(const ImageRequest &request);
    // "the image card.bin", "the image on the standard input".
    static QString imageName(const ImageRequest &request);
    // Writes the saved image to the standard output; the exit status.
    static int writeOut(const QByteArray &image, DescriptorDevice &out, const SignalStop &stop,
                        QIODevice &err);

    void progressed(int done, int total) override;

    // The devices no image is read from or saved to.
    QList<RegularFileCheck::Port> ports_;
    ImageTransfer transfer_;
    std::unique_ptr<ProgressMeter> meter_;
};
