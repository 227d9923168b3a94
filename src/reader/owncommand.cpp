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

std::optional<QByteArray> OwnCommand::line(const QByteArray &command, QString *why)
{
    if (command.isEmpty()) {
        *why = kEmpty;
        return std::nullopt;
    }
    if (command.size() > kMostBytes) {
        *why = kTooLong;
        return std::nullopt;
    }
    return command + kCarriageReturn;
}
