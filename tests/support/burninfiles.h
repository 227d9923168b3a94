#pragma once

#include "readersim.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What the tests read of a burn-in: what each of its rounds sends the reader, its printed lines,
// its log's rows, its report's properties and cases, and its picture; written out here, not
// taken from the program.
namespace BurnInFiles {

// A command's letter is followed by its address in this many digits.
inline constexpr int kAddressDigits = 4;

// What every round without a scratch area sends: the identification, then each memory's dump
// and its ten reads from address 0.
QByteArray roundCommands();
// A reader that leaves the 8-bit card's fourth read of that round (counted from 1) of a run
// without a scratch area unanswered: one time-out, and the round fails.
ReaderSim::Responder unansweredRead(int round);

// The text's lines, without a last empty one.
QStringList lines(const QByteArray &text);
// The rows of a CSV log, the header first, each split at its commas (no field of these holds
// one).
QList<QStringList> csvRows(const QByteArray &text);
// The command a row of the log is the exchange of, as far as the log tells it: its letter and
// address, and its carriage return unless data follows; empty for a row of another kind.
QByteArray commandOfRow(const QStringList &row);

struct Report
{
    // The suites' properties, by name.
    QMap<QString, QString> properties;
    // The cases, "classname/name", with the failure's message: empty for one that passed,
    // "skipped" for one left out.
    QMap<QString, QString> cases;
};
Report readReport(const QByteArray &xml);

// What is wrong with the picture of a run with reads, dumps and identifications, a time-out and
// a failed round, and no write: an SVG that is not valid, that lacks a series, a mark or an axis'
// title, or has a series of writes; a PNG that does not decode. Nothing when it is right.
std::optional<QString> pictureProblem(const QByteArray &bytes, bool png);

} // namespace BurnInFiles
