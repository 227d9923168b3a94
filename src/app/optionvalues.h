#pragma once

#include "commandset.h"
#include "commport.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// How the command line's values are read: each kind of value once, for every option that
// takes it.
class OptionValues
{
public:
    // An address, 0 to the highest: decimal digits only.
    static std::optional<int> address(const QString &text);
    // A number of bytes, 1 to as many as there are addresses: decimal digits only.
    static std::optional<int> length(const QString &text);
    // A byte: decimal (0 to 255) or hex after 0x (0x00 to 0xFF).
    static std::optional<uchar> byte(const QString &text);
    // Bytes as pairs of hex digits; spaces (any blanks) may stand between the pairs, each group
    // between them an even number of digits: "48 65 00 FF", "486500FF" and "4865 00FF" alike.
    static std::optional<QByteArray> hexBytes(const QString &text);
    // The port by its number, as the operator writes it: "1" or "2".
    static std::optional<CommPort> port(const QString &text);
    // A number of rounds, 1 to BurnInRequest::kMostRounds: decimal digits only.
    static std::optional<int> rounds(const QString &text);
    // A time as a whole number of seconds, minutes or hours, "90s", "30m", "8h": more than none
    // and at most BurnInRequest::kLongest.
    static std::optional<std::chrono::seconds> duration(const QString &text);
    // A memory by any of its names.
    static std::optional<CommandSet::Device> memory(const QString &text);
    // The memories' names as the help and the errors list them: "8bit, 16bit or eeprom".
    static QString memoryNames();
};
