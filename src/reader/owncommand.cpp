/*
 * Turns the bytes of an operator's command into what goes to the line, or into the reason they
 * cannot go.
 */
#include "owncommand.h"

namespace {

constexpr char kCarriageReturn = '\r';

} // namespace

const QString OwnCommand::kTraceName = QStringLiteral("command");
const QString OwnCommand::kEmpty = QStringLiteral("There is no command to send.");
const QString OwnCommand::kTooLong =
    QStringLiteral("A command has at most %1 bytes.").arg(OwnCommand::kMostBytes);
const QString OwnCommand::kBusy =
    QStringLiteral("Not sent: an operation is running. Send it once the operation is over.");
const QString OwnCommand::kNotOpened = QStringLiteral("Not sent: the port did not open.");

OwnCommand::Line OwnCommand::line(const QByteArray &command)
{
    if (command.isEmpty())
        return {QByteArray(), kEmpty};
    // Counted before the carriage return is added: 256 bytes still pass and make a line of 257.
    if (command.size() > kMostBytes)
        return {QByteArray(), kTooLong};
    return {command + kCarriageReturn, std::nullopt};
}
