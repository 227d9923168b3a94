#pragma once

#include "commandset.h"
#include "commport.h"
#include "imageresult.h"
#include "operationrequest.h"
#include "rangeloop.h"
#include "readerexchanges.h"

#include <QByteArray>
#include <QString>

class ImageObserver;
class ReaderLink;

// A whole memory range, or any part of it, read into an image, written from one or compared
// with one, byte by byte through the reader's own read and write exchanges, taken strictly: an
// image says whether the card holds the right bytes, so a status other than the good one stops
// it (ReaderExchanges::Rules::Strict). Each transfer
// opens the port, goes through the range and closes the port again, whatever the outcome; it
// reports its progress after every byte and can be asked to stop between two bytes.
class ImageTransfer
{
public:
    // Where the range lies: the port, the memory and the first address.
    struct Place
    {
        CommPort port = OperationRequest::kDefaultPort;
        CommandSet::Device device = OperationRequest::kDefaultDevice;
        int from = CommandSet::kLowestAddress;
    };

    enum class Check { ReadBack, None };

    ImageTransfer(ReaderLink &link, ImageObserver &observer);

    // Reads length bytes from the place into the result's image.
    ImageResult save(const Place &place, int length);
    // Writes every byte of image from the place on; with ReadBack, then reads the range back
    // and compares it with the image.
    ImageResult load(const Place &place, const QByteArray &image, Check check);
    // Reads the range the image covers and compares it with the image.
    ImageResult verify(const Place &place, const QByteArray &image);

    // Ends the transfer before its next byte, with the port closed; a wait for the reader in
    // progress is left at once. May be called from an event handler while a transfer waits,
    // and before one starts (it then stops before its first byte).
    void stop();
    bool stopRequested() const { return stopRequested_; }

private:
    bool open(const Place &place, const QString &operation, ImageResult &result);
    // Reads length bytes into result.image; false when the transfer ends there.
    bool readRange(const Place &place, int length, ImageResult &result);
    bool writeRange(const Place &place, const QByteArray &image, ImageResult &result);
    // Whether the walk went through the range; a stop before an address ends the result.
    bool ended(const RangeLoop::Walk &walk, ImageResult &result);
    void compareWith(const Place &place, const QByteArray &image, ImageResult &result);
    // After the run's last command: false, with the result ended, when bytes came that answered
    // no command (or a stop came meanwhile).
    bool inStepAtEnd(int lastAddress, ImageResult &result);
    // Ends the result as stopped or failed at this address, as the stop asked for decides; an
    // address of -1 for a failure that names its place itself.
    void fail(ImageResult &result, int address, const QString &failure);
    void step(ImageResult &result);
    ImageResult finish(ImageResult result);

    ReaderLink &link_;
    ReaderExchanges exchanges_;
    ImageObserver &observer_;
    bool stopRequested_ = false;
};
