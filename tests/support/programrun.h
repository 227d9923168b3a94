#pragma once

#include "expectedexit.h"

#include <QByteArray>
#include <QString>

// What the tests expect of a run of the program: its exit statuses (ExitStatus); the placeholders
// the rows use for what a run knows only when it runs; and how its messages are matched.
namespace ProgramRun {

using ExpectedExit::kFailure;
using ExpectedExit::kSuccess;
using ExpectedExit::kUsageError;

// A device that does not exist: a port that cannot be opened.
inline const QString kMissingDevice = QStringLiteral("/dev/zem-test-no-such-port");
// Stands in a row's arguments and patterns for the emulator's device, and for a file of the
// test's own.
inline const QString kSimPlace = QStringLiteral("{sim}");
inline const QString kFilePlace = QStringLiteral("{file}");

// A pattern that matches the text as it stands.
QString exactly(const QString &text);
// Whether the pattern matches the whole text, across its lines.
bool matches(const QString &pattern, const QString &text);
// The placeholder in the pattern, written as it is or as exactly() wrote it, standing for text.
QString placed(QString pattern, const QString &placeholder, const QString &text);

// Blank memory, as the emulator has it: its bytes, and as the text the program prints (0xFF is
// ÿ, two bytes in UTF-8).
QByteArray blank(int count);
QByteArray blankText(int count);

} // namespace ProgramRun
