#pragma once

#include "imagerequest.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <optional>

// The command line's options for whole-card images: the commands --save-image, --load-image,
// --verify-image, --erase and --write-hex, and the options that go with them. The command line
// adds them to its parser and asks them for their errors and their request.
class ImageOptions
{
public:
    ImageOptions();

    // Every option, in the order the help lists them, for the parser and the help.
    QList<QCommandLineOption> options() const;

    // How many of the image commands were given, and whether any option of theirs was.
    int commandsGiven(const QCommandLineParser &parser) const;
    bool anyGiven(const QCommandLineParser &parser) const;
    // Whether the command given takes the positional argument (--write-hex its BYTES).
    bool takesArgument(const QCommandLineParser &parser) const;
    // The error of the image options as parsed, for a run on this memory, or nothing. With
    // lengthShared another command takes --length too, so it is no error without an image
    // command.
    QString check(const QCommandLineParser &parser, CommandSet::Device device,
                  bool lengthShared = false) const;
    // --length, which the reader check's scratch area shares.
    const QCommandLineOption &lengthOption() const { return length_; }
    // The request of a command line that check() found right; port and device are the caller's.
    ImageRequest request(const QCommandLineParser &parser) const;

    // An address, 0 to the highest: decimal digits only.
    static std::optional<int> address(const QString &text);
    // A number of bytes, 1 to as many as there are addresses: decimal digits only.
    static std::optional<int> length(const QString &text);
    // A byte: decimal (0 to 255) or hex after 0x (0x00 to 0xFF).
    static std::optional<uchar> byte(const QString &text);
    // Bytes as pairs of hex digits; spaces (any blanks) may stand between the pairs, each group
    // between them an even number of digits: "48 65 00 FF", "486500FF" and "4865 00FF" alike.
    static std::optional<QByteArray> hexBytes(const QString &text);

private:
    const QCommandLineOption *command(const QCommandLineParser &parser) const;
    QString checkValues(const QCommandLineParser &parser, CommandSet::Device device) const;

    QCommandLineOption save_;
    QCommandLineOption load_;
    QCommandLineOption verify_;
    QCommandLineOption erase_;
    QCommandLineOption writeHex_;
    QCommandLineOption from_;
    QCommandLineOption length_;
    QCommandLineOption noVerify_;
    QCommandLineOption fill_;
    QCommandLineOption progress_;
};
