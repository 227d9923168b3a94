/*
 * Words how an exchange ended, adding the received byte in hex when a status was the cause.
 */
#include "exchangerecord.h"

namespace {

constexpr int kHex = 16;
constexpr int kHexWidth = 2;

} // namespace

QString ExchangeRecord::endingText() const
{
    switch (ending) {
    case Ending::Answer:
        return QStringLiteral("answer");
    case Ending::TimeOut:
        return QStringLiteral("time-out");
    case Ending::Status: {
        if (status.isEmpty())
            return QStringLiteral("status");
        // The unsigned cast keeps bytes from 0x80 up from turning negative; 0x0D gives "d", then
        // "D", and is padded to "0D".
        const auto byte = static_cast<uchar>(status.at(0));
        return QStringLiteral("status 0x") +
               QString::number(byte, kHex).toUpper().rightJustified(kHexWidth, QLatin1Char('0'));
    }
    case Ending::LineLost:
        return QStringLiteral("line lost");
    case Ending::Stopped:
        return QStringLiteral("stopped");
    }
    Q_UNREACHABLE();
}
