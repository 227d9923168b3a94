#pragma once

#include "commandset.h"
#include "imagetransfer.h"

#include <QByteArray>
#include <QString>

// One whole-image command as the command line gave it, checked: the range fits the memory.
struct ImageRequest
{
    enum class Command { Save, Load, Verify, Erase, WriteHex };

    // A dump's worth from the first address, when no range is given.
    static constexpr int kDefaultFrom = CommandSet::kLowestAddress;
    static constexpr int kDefaultLength = CommandSet::kDumpReply.limit;
    static constexpr uchar kDefaultFill = 0xFF;

    Command command = Command::Save;
    // The port, the memory and the first address.
    ImageTransfer::Place place;
    // Of --save-image and --erase; the others take theirs from their bytes.
    int length = kDefaultLength;
    // The image file of --save-image, --load-image and --verify-image.
    QString file;
    // The file was given as "-": the image goes to the standard output (a save) or comes from
    // the standard input, as a stream: nothing is atomic about it.
    bool standardStream = false;
    // The bytes of --write-hex.
    QByteArray bytes;
    uchar fill = kDefaultFill;
    // Whether a write is read back and compared.
    bool verify = true;
    // --progress: progress on stderr even when it is not a terminal.
    bool progress = false;
};
