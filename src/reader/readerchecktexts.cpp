#include "readerchecktexts.h"

#include "commandset.h"
#include "hextext.h"
#include "linktrace.h"
#include "timetext.h"

namespace {

const QString kAddedText = QStringLiteral("; ");

QString dumpEnd(Reply::End end)
{
    switch (end) {
    case Reply::End::CarriageReturn:
        return QStringLiteral("ended by a carriage return");
    case Reply::End::CharacterLimit:
        return QStringLiteral("the most a dump brings");
    case Reply::End::TimeOut:
        return QStringLiteral("then silence");
    case Reply::End::LineLost:
        return QStringLiteral("then the line was lost");
    case Reply::End::Aborted:
        return QStringLiteral("then the wait was stopped");
    }
    Q_UNREACHABLE();
}

// The first address that differs, its two bytes in the order the text names them, how many
// differ and of how many.
QString differs(const QString &text, uchar first, uchar second, const ByteDifference &difference,
                int length)
{
    return text.arg(difference.address)
        .arg(HexText::byte(first), HexText::byte(second))
        .arg(difference.count)
        .arg(length);
}

QString range(int from, int length)
{
    return QStringLiteral("%1 bytes at addresses %2 to %3")
        .arg(length)
        .arg(from)
        .arg(from + length - 1);
}

} // namespace

const QString ReaderCheckTexts::kReaderSuite = QStringLiteral("reader");
const QString ReaderCheckTexts::kOpenCheck = QStringLiteral("open port");
const QString ReaderCheckTexts::kIdentificationCheck = QStringLiteral("identification");
const QString ReaderCheckTexts::kDumpCheck = QStringLiteral("dump");
const QString ReaderCheckTexts::kReadCheck = QStringLiteral("read");
const QString ReaderCheckTexts::kScratchCheck = QStringLiteral("scratch");
const QString ReaderCheckTexts::kRestoreCheck = QStringLiteral("restore");
const QString ReaderCheckTexts::kOperation = QStringLiteral("check reader");

const QString ReaderCheckTexts::kDeviceProperty = QStringLiteral("device");
const QString ReaderCheckTexts::kAnswerProperty = QStringLiteral("answer");
const QString ReaderCheckTexts::kBytesProperty = QStringLiteral("bytes");
const QString ReaderCheckTexts::kDumpLastByteProperty = QStringLiteral("dump last byte ms");
const QString ReaderCheckTexts::kStatusesProperty = QStringLiteral("statuses");
const QString ReaderCheckTexts::kFromProperty = QStringLiteral("from");
const QString ReaderCheckTexts::kLengthProperty = QStringLiteral("length");
const QString ReaderCheckTexts::kOriginalProperty = QStringLiteral("original");
const QString ReaderCheckTexts::kBytesAfterReplyProperty = QStringLiteral("bytes after the reply");

const QString ReaderCheckTexts::kNothingWritten = QStringLiteral("nothing was written");
const QString ReaderCheckTexts::kOwnMemoryMissing =
    QStringLiteral("status code 6, no card inserted, from the reader's own memory, which must "
                   "always answer");
const QString ReaderCheckTexts::kCardRequired =
    QStringLiteral("no card inserted, and a card is required");
const QString ReaderCheckTexts::kNoCard = QStringLiteral("no card inserted");

QString ReaderCheckTexts::failure(const QString &message, const QString &detail)
{
    return detail.isEmpty() ? message : message + QStringLiteral(": ") + detail;
}

QString ReaderCheckTexts::opened(CommPort port, const QString &device)
{
    return QStringLiteral("%1 is %2").arg(CommPorts::name(port), device);
}

QString ReaderCheckTexts::identified(const QString &answer, const Reply &reply)
{
    const QString lastCharacterTime =
        reply.lastByteAfter ? TimeText::shown(*reply.lastByteAfter) : QString();
    QString end;
    switch (reply.end) {
    case Reply::End::CarriageReturn:
        end = QStringLiteral("its carriage return after %1").arg(lastCharacterTime);
        break;
    case Reply::End::CharacterLimit:
        end = QStringLiteral("%1 characters with no carriage return, the last after %2")
                  .arg(CommandSet::kIdentifyReply.limit)
                  .arg(lastCharacterTime);
        break;
    default:
        end = QStringLiteral("cut off by silence, the last character after %1")
                  .arg(lastCharacterTime);
        break;
    }
    return QStringLiteral("\"%1\", %2").arg(answer, end);
}

QString ReaderCheckTexts::dumped(const Reply &reply)
{
    QString text = QStringLiteral("%1 bytes, %2").arg(reply.bytes.size()).arg(dumpEnd(reply.end));
    if (reply.firstByteAfter && reply.lastByteAfter)
        text +=
            QStringLiteral("; first byte after %1, last after %2")
                .arg(TimeText::shown(*reply.firstByteAfter), TimeText::shown(*reply.lastByteAfter));
    return text;
}

QString ReaderCheckTexts::status(const QByteArray &status)
{
    return status.isEmpty() ? QStringLiteral("CR")
                            : HexText::byte(static_cast<uchar>(status.at(0)));
}

QString ReaderCheckTexts::statusList(const QStringList &statuses)
{
    return statuses.join(QLatin1Char(' '));
}

QString ReaderCheckTexts::readRow(int from, const QByteArray &data, const QStringList &statuses)
{
    QStringList different = statuses;
    different.removeDuplicates();
    return QStringLiteral("%1 bytes from address %2: %3; %4")
        .arg(data.size())
        .arg(from)
        .arg(HexText::bytes(data),
             different.size() == 1 ? QStringLiteral("status %1 each").arg(different.constFirst())
                                   : QStringLiteral("statuses %1").arg(statusList(statuses)));
}

QString ReaderCheckTexts::refusedAt(const QString &failure, int address)
{
    return QStringLiteral("%1 at address %2").arg(failure).arg(address);
}

QString ReaderCheckTexts::scratchUnread(const QString &failure)
{
    return QStringLiteral("the bytes there could not be read, so %1: %2")
        .arg(kNothingWritten, failure);
}

QString ReaderCheckTexts::scratchDiffers(const ByteDifference &difference, int length)
{
    return differs(QStringLiteral("address %1: %2 written, %3 read back; %4 of %5 bytes differ"),
                   difference.expected, difference.found, difference, length);
}

QString ReaderCheckTexts::scratchAlike(int from, int length)
{
    return range(from, length) + QStringLiteral(": written, read back and alike");
}

QString ReaderCheckTexts::restoreDiffers(const ByteDifference &difference, int length)
{
    return differs(
        QStringLiteral("address %1 holds %2, not its original %3; %4 of %5 bytes differ"),
        difference.found, difference.expected, difference, length);
}

QString ReaderCheckTexts::restored(int from, int length)
{
    return range(from, length) +
           QStringLiteral(": the original bytes written back and read back alike");
}

QString ReaderCheckTexts::notRestored(const QString &failure)
{
    return QStringLiteral("the original bytes are not back: %1").arg(failure);
}

QString ReaderCheckTexts::moreBytes(qsizetype count)
{
    return kAddedText + LinkTrace::setAsideText(count);
}

QString ReaderCheckTexts::stillSending()
{
    return kAddedText + LinkTrace::kStillSendingText;
}
