#pragma once

#include <QString>

// The fixed texts the operator reads, written out as the operator sees them (not taken from
// the program, so a changed text shows up as a failure).
namespace OperatorTexts {

inline const QString kUnableToOpen = QStringLiteral("unable to open port");
inline const QString kReaderError = QStringLiteral("Error Communicating with Reader");
inline const QString kCardErrorTimeout = QStringLiteral("Error Communicating with Smart Card");
inline const QString kCardErrorStatus = QStringLiteral("Error communicating with Smart Card");
inline const QString kWriteError = QStringLiteral("Error writing to card");
inline const QString kNoCard = QStringLiteral("No Smart Card Inserted");
inline const QString kInsertAddress = QStringLiteral("must insert an address");

} // namespace OperatorTexts
