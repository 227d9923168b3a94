#include "readercheck.h"

#include "checkobserver.h"
#include "failuredetail.h"
#include "imagetransfer.h"
#include "readerlink.h"
#include "shownbytes.h"

namespace {

using Kind = ReplyTimes::Kind;
using Verdict = CheckResult::Verdict;
using Access = CommandSet::Access;

constexpr int kDecimalsShown = 1;
constexpr int kDecimalsReported = 3;
constexpr int kHexWidth = 2;
constexpr int kHex = 16;
constexpr char kHexSeparator = ' ';
// The check exists to say whether the reader is well: a status other than the good one fails.
constexpr ReaderExchanges::Rules kRules = ReaderExchanges::Rules::Strict;

const QString kOpenCheck = QStringLiteral("open port");
const QString kIdentificationCheck = QStringLiteral("identification");
const QString kDumpCheck = QStringLiteral("dump");
const QString kReadCheck = QStringLiteral("read");
const QString kScratchCheck = QStringLiteral("scratch");
const QString kRestoreCheck = QStringLiteral("restore");
const QString kNothingWritten = QStringLiteral("nothing was written");
const QString kOperation = QStringLiteral("check reader");

// Every bit set and clear, each alternating both ways, and the bytes that end lines.
constexpr uchar kPattern[] = {0x00, 0xFF, 0x55, 0xAA, '\r', '\n'};

double milliseconds(Reply::Clock::duration time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

QString shownTime(Reply::Clock::duration time)
{
    return QStringLiteral("%1 ms").arg(milliseconds(time), 0, 'f', kDecimalsShown);
}

QString reportedTime(double ms)
{
    return QString::number(ms, 'f', kDecimalsReported);
}

QString hex(uchar byte)
{
    return QStringLiteral("0x") +
           QString::number(byte, kHex).toUpper().rightJustified(kHexWidth, QLatin1Char('0'));
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(kHexSeparator).toUpper());
}

// The time a one-part reply took to end, or its time-out.
void timeEnd(ReplyTimes &times, Kind kind, const Reply &reply)
{
    if (reply.complete() && reply.lastByteAfter)
        times.add(kind, *reply.lastByteAfter);
    else if (reply.end == Reply::End::TimeOut)
        times.addTimeOut(kind);
}

void timeRead(ReplyTimes &times, const ReaderExchanges::ByteRead &byte)
{
    timeEnd(times, Kind::ReadStatus, byte.status);
    if (byte.data)
        timeEnd(times, Kind::ReadData, *byte.data);
}

// What the reader sent as a read's status: its code, or the carriage return it sent instead.
QString statusText(const QByteArray &status)
{
    return status.isEmpty() ? QStringLiteral("CR") : hex(static_cast<uchar>(status.at(0)));
}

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

QString failureText(const QString &message, const QString &detail)
{
    return detail.isEmpty() ? message : message + QStringLiteral(": ") + detail;
}

QString memoryName(CommandSet::Device device)
{
    return CommandSet::reader().name(device);
}

// Bytes that came after a reply had ended, which the check did not take for anything.
QString moreBytes(qsizetype count)
{
    return QStringLiteral("; ") + LinkTrace::setAsideText(count);
}

QString range(int from, int length)
{
    return QStringLiteral("%1 bytes at addresses %2 to %3")
        .arg(length)
        .arg(from)
        .arg(from + length - 1);
}

} // namespace

const QString ReaderCheck::kReaderSuite = QStringLiteral("reader");

bool ReaderCheck::Outcome::failed() const
{
    // An area that was not put back has its failed restore among the checks.
    for (const CheckResult &check : checks) {
        if (check.verdict == Verdict::Fail)
            return true;
    }
    return false;
}

ReaderCheck::ReaderCheck(ReaderLink &link, CheckObserver &observer)
    : link_(link), exchanges_(link), observer_(observer)
{}

QByteArray ReaderCheck::scratchPattern(int length)
{
    QByteArray pattern;
    for (int i = 0; i < length; ++i)
        pattern += static_cast<char>(kPattern[static_cast<std::size_t>(i) % std::size(kPattern)]);
    return pattern;
}

void ReaderCheck::stop()
{
    stopRequested_ = true;
    if (!writingScratch_)
        link_.abortWait();
}

ReaderCheck::Outcome ReaderCheck::run(const CheckRequest &request)
{
    Outcome outcome;
    requireCard_ = request.requireCard;
    port_ = request.port;
    missingCards_.clear();
    link_.operationStarted(kOperation);

    CheckResult opening = result(kReaderSuite, kOpenCheck);
    const bool opened = link_.open(request.port);
    outcome.reader.device = link_.device(request.port);
    opening.properties.append({QStringLiteral("device"), outcome.reader.device});
    if (!opened) {
        opening.verdict = Verdict::Fail;
        opening.reason = failureText(CommandSet::kUnableToOpen, link_.error());
        report(outcome, opening, ReplyTimes());
        return outcome;
    }
    outcome.reader.devicePath = link_.openedPath();
    opening.reason =
        QStringLiteral("%1 is %2").arg(CommPorts::name(request.port), link_.device(request.port));
    report(outcome, opening, ReplyTimes());

    const auto goOn = [this] {
        return !stopRequested_;
    };
    if (goOn())
        identify(outcome);
    for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
        if (goOn())
            checkDump(entry.device, outcome);
        if (goOn())
            checkRead(entry.device, outcome);
    }
    if (request.scratch) {
        for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
            if (goOn() && (!request.scratchDevice || *request.scratchDevice == entry.device))
                checkScratch(entry.device, *request.scratch, outcome);
        }
    }
    outcome.stopped = stopRequested_;
    link_.close();
    return outcome;
}

void ReaderCheck::identify(Outcome &outcome)
{
    CheckResult check = result(kReaderSuite, kIdentificationCheck);
    ReplyTimes times;
    const ReaderExchanges::Identification identification = exchanges_.identify(kRules);
    if (stopRequested_)
        return;
    const Reply &reply = identification.reply;
    timeEnd(times, Kind::Identify, reply);
    // An identification longer than the most the reader may send goes on coming; one cut off
    // by silence may still have a late character on its way.
    const ReaderLink::SetAside after = link_.setAsideTail();
    if (stopRequested_)
        return;
    const QString answer = ShownBytes::shown(QString::fromLatin1(reply.bytes));
    check.properties.append({QStringLiteral("answer"), answer});
    if (!identification.accepted) {
        check.verdict = Verdict::Fail;
        check.reason = failureText(CommandSet::kReaderError,
                                   FailureDetail::identification(reply, portDevice()));
    } else {
        outcome.reader.identification = answer;
        QString end;
        const QString after = reply.lastByteAfter ? shownTime(*reply.lastByteAfter) : QString();
        switch (reply.end) {
        case Reply::End::CarriageReturn:
            end = QStringLiteral("its carriage return after %1").arg(after);
            break;
        case Reply::End::CharacterLimit:
            end = QStringLiteral("%1 characters with no carriage return, the last after %2")
                      .arg(CommandSet::kIdentifyReply.limit)
                      .arg(after);
            break;
        default:
            end = QStringLiteral("cut off by silence, the last character after %1").arg(after);
            break;
        }
        check.reason = QStringLiteral("\"%1\", %2").arg(answer, end);
    }
    noteSetAside(check, after);
    report(outcome, check, times);
}

void ReaderCheck::checkDump(CommandSet::Device device, Outcome &outcome)
{
    // The first of a memory's checks: what it finds decides whether the others talk to the card.
    CheckResult check = result(memoryName(device), kDumpCheck);
    ReplyTimes times;
    const char letter = CommandSet::reader().letter(Access::Dump, device);
    const ReaderExchanges::Dump dump = exchanges_.dump(letter, kRules);
    if (stopRequested_)
        return;
    if (dump.outOfStep) {
        check.verdict = Verdict::Fail;
        check.reason = *dump.failure;
        report(outcome, check, times);
        return;
    }
    const Reply &reply = dump.reply;
    // A dump ends at the first carriage return, and a memory may hold one: the rest of the
    // memory is still on its way, and at 9600 baud emptying the buffer before the next command
    // would not catch it all. The same goes for a reader that sends more than the most a dump
    // takes. Either would be taken for the answers to the reads that follow, the scratch area's
    // original bytes among them.
    const ReaderLink::SetAside after = link_.setAsideTail();
    if (stopRequested_)
        return;
    if (reply.firstByteAfter)
        times.add(Kind::DumpFirstByte, *reply.firstByteAfter);
    else if (reply.end == Reply::End::TimeOut)
        times.addTimeOut(Kind::DumpFirstByte);

    if (!reply.complete() && CommandSet::saysNoCard(reply.bytes)) {
        markMissing(device, check);
        report(outcome, check, times);
        return;
    }
    check.properties.append({QStringLiteral("bytes"), QString::number(reply.bytes.size())});
    if (reply.lastByteAfter)
        check.properties.append({QStringLiteral("dump last byte ms"),
                                 reportedTime(milliseconds(*reply.lastByteAfter))});
    if (dump.failure) {
        check.verdict = Verdict::Fail;
        check.reason = failureText(*dump.failure, FailureDetail::dump(reply, letter, portDevice()));
    } else {
        check.reason =
            QStringLiteral("%1 bytes, %2").arg(reply.bytes.size()).arg(dumpEnd(reply.end));
        if (reply.firstByteAfter && reply.lastByteAfter)
            check.reason +=
                QStringLiteral("; first byte after %1, last after %2")
                    .arg(shownTime(*reply.firstByteAfter), shownTime(*reply.lastByteAfter));
    }
    noteSetAside(check, after);
    report(outcome, check, times);
}

void ReaderCheck::checkRead(CommandSet::Device device, Outcome &outcome)
{
    if (cardMissing(device)) {
        report(outcome, missingCard(device, kReadCheck), ReplyTimes());
        return;
    }
    CheckResult check = result(memoryName(device), kReadCheck);
    ReplyTimes times;
    const char letter = CommandSet::reader().letter(Access::Read, device);
    QStringList statuses;
    QByteArray data;
    int lastAddress = CommandSet::kLowestAddress;
    for (int i = 0; i < CommandSet::kReadCount; ++i) {
        const int address = CommandSet::kLowestAddress + i;
        const ReaderExchanges::ByteRead byte = exchanges_.readByte(letter, address, kRules);
        if (stopRequested_)
            return;
        if (!byte.outOfStep)
            timeRead(times, byte);
        if (byte.status.complete() && CommandSet::saysNoCard(byte.status.bytes)) {
            markMissing(device, check);
            report(outcome, check, times);
            return;
        }
        lastAddress = address;
        if (byte.failure) {
            check.verdict = Verdict::Fail;
            check.reason = readFailure(byte, letter, address, i);
            break;
        }
        statuses << statusText(byte.status.bytes);
        data += byte.data->bytes;
    }
    const QString allStatuses = statuses.join(kHexSeparator);
    check.properties.append({QStringLiteral("statuses"), allStatuses});
    check.properties.append({QStringLiteral("bytes"), hexBytes(data)});
    if (check.verdict == Verdict::Pass) {
        statuses.removeDuplicates();
        check.reason = QStringLiteral("%1 bytes from address %2: %3; %4")
                           .arg(data.size())
                           .arg(CommandSet::kLowestAddress)
                           .arg(hexBytes(data),
                                statuses.size() == 1
                                    ? QStringLiteral("status %1 each").arg(statuses.constFirst())
                                    : QStringLiteral("statuses %1").arg(allStatuses));
    }
    quietAfterRow(check, lastAddress);
    if (stopRequested_)
        return;
    report(outcome, check, times);
}

void ReaderCheck::checkScratch(CommandSet::Device device, const CheckRequest::Scratch &scratch,
                               Outcome &outcome)
{
    if (cardMissing(device)) {
        report(outcome, missingCard(device, kScratchCheck), ReplyTimes());
        report(outcome, missingCard(device, kRestoreCheck), ReplyTimes());
        return;
    }
    const QString suite = memoryName(device);
    CheckResult check = result(suite, kScratchCheck);
    check.properties.append({QStringLiteral("from"), QString::number(scratch.from)});
    check.properties.append({QStringLiteral("length"), QString::number(scratch.length)});
    ReplyTimes times;
    const auto nothingWritten = [&](const QString &reason) {
        check.verdict = Verdict::Fail;
        check.reason = reason;
        report(outcome, check, times);
        CheckResult restoring = result(suite, kRestoreCheck);
        restoring.verdict = Verdict::Skip;
        restoring.reason = kNothingWritten;
        report(outcome, restoring, ReplyTimes());
    };
    if (const std::optional<QString> error =
            ImageTransfer::rangeError(device, scratch.from, scratch.length)) {
        nothingWritten(*error);
        return;
    }

    const char readLetter = CommandSet::reader().letter(Access::Read, device);
    const char writeLetter = CommandSet::reader().letter(Access::Write, device);
    QByteArray original;
    QString failure = readRange(readLetter, scratch.from, scratch.length, original, times, true);
    if (stopRequested_)
        return;
    if (!failure.isEmpty()) {
        nothingWritten(QStringLiteral("the bytes there could not be read, so %1: %2")
                           .arg(kNothingWritten, failure));
        return;
    }

    writingScratch_ = true;
    const QByteArray pattern = scratchPattern(scratch.length);
    int written = 0;
    failure = writeRange(writeLetter, scratch.from, pattern, written, times, true);
    if (failure.isEmpty() && !stopRequested_) {
        QByteArray back;
        failure = readRange(readLetter, scratch.from, scratch.length, back, times, true);
        if (failure.isEmpty() && !stopRequested_) {
            if (const std::optional<ImageResult::Difference> difference =
                    ImageTransfer::compare(scratch.from, pattern, back))
                failure = QStringLiteral("address %1: %2 written, %3 read back; %4 of %5 bytes "
                                         "differ")
                              .arg(difference->address)
                              .arg(hex(difference->expected), hex(difference->found))
                              .arg(difference->count)
                              .arg(scratch.length);
        }
    }
    if (stopRequested_) {
        observer_.restoringBeforeStop(device);
    } else {
        check.verdict = failure.isEmpty() ? Verdict::Pass : Verdict::Fail;
        check.reason = failure.isEmpty() ? range(scratch.from, scratch.length) +
                                               QStringLiteral(": written, read back and alike")
                                         : failure;
        quietAfterRow(check, scratch.from + scratch.length - 1);
        report(outcome, check, times);
    }
    restore(device, scratch.from, original.left(written), outcome);
    writingScratch_ = false;
}

void ReaderCheck::restore(CommandSet::Device device, int from, const QByteArray &original,
                          Outcome &outcome)
{
    CheckResult check = result(memoryName(device), kRestoreCheck);
    ReplyTimes times;
    if (original.isEmpty()) {
        check.verdict = Verdict::Skip;
        check.reason = kNothingWritten;
        report(outcome, check, times);
        return;
    }
    check.properties.append({QStringLiteral("original"), hexBytes(original)});
    const char readLetter = CommandSet::reader().letter(Access::Read, device);
    const char writeLetter = CommandSet::reader().letter(Access::Write, device);
    const int length = static_cast<int>(original.size());
    int written = 0;
    QString failure = writeRange(writeLetter, from, original, written, times, false);
    if (failure.isEmpty()) {
        QByteArray back;
        failure = readRange(readLetter, from, length, back, times, false);
        if (failure.isEmpty()) {
            if (const std::optional<ImageResult::Difference> difference =
                    ImageTransfer::compare(from, original, back))
                failure = QStringLiteral("address %1 holds %2, not its original %3; %4 of %5 "
                                         "bytes differ")
                              .arg(difference->address)
                              .arg(hex(difference->found), hex(difference->expected))
                              .arg(difference->count)
                              .arg(length);
        }
    }
    if (failure.isEmpty()) {
        check.reason = range(from, length) + QStringLiteral(": the original bytes written back "
                                                            "and read back alike");
        // Bytes read back out of step prove nothing: the original bytes may not be back.
        quietAfterRow(check, from + length - 1);
        if (check.verdict == Verdict::Fail)
            outcome.unrestored.append({device, from, original});
    } else {
        check.verdict = Verdict::Fail;
        check.reason = QStringLiteral("the original bytes are not back: %1").arg(failure);
        outcome.unrestored.append({device, from, original});
    }
    report(outcome, check, times);
}

void ReaderCheck::noteSetAside(CheckResult &check, const ReaderLink::SetAside &after)
{
    if (after.bytes.isEmpty() && !after.stillSending)
        return;
    const qsizetype count = after.bytes.size();
    check.properties.append({QStringLiteral("bytes after the reply"), QString::number(count)});
    check.reason += moreBytes(count);
    if (after.stillSending) {
        check.verdict = Verdict::Fail;
        check.reason += QStringLiteral("; ") + LinkTrace::kStillSendingText;
    }
}

QString ReaderCheck::setAsideText()
{
    const ReaderLink::SetAside after = link_.setAsideTail();
    QString text;
    if (!after.bytes.isEmpty())
        text += moreBytes(after.bytes.size());
    if (after.stillSending)
        text += QStringLiteral("; ") + LinkTrace::kStillSendingText;
    return text;
}

void ReaderCheck::quietAfterRow(CheckResult &check, int lastAddress)
{
    const ReaderLink::SetAside late = exchanges_.quietAtEnd();
    if (check.verdict == Verdict::Fail) {
        noteSetAside(check, late);
        return;
    }
    if (const std::optional<QString> failure =
            ReaderExchanges::unanswered(late, CommandSet::afterAddress(lastAddress))) {
        check.verdict = Verdict::Fail;
        check.reason = *failure;
    }
}

QString ReaderCheck::portDevice() const
{
    return link_.device(port_);
}

QString ReaderCheck::readFailure(const ReaderExchanges::ByteRead &byte, char letter, int address,
                                 int read) const
{
    if (byte.outOfStep)
        return *byte.failure;
    if (byte.statusRefused)
        return QStringLiteral("%1 at address %2").arg(*byte.failure).arg(address);
    return failureText(*byte.failure,
                       FailureDetail::read(byte, letter, address, read, portDevice()));
}

QString ReaderCheck::writeFailure(const ReaderExchanges::ByteWritten &byte, char letter,
                                  int address, int written, int total) const
{
    if (byte.outOfStep)
        return *byte.failure;
    if (byte.statusRefused)
        return QStringLiteral("%1 at address %2").arg(*byte.failure).arg(address);
    return failureText(*byte.failure,
                       FailureDetail::write(byte, letter, address, written, total, portDevice()));
}

QString ReaderCheck::readRange(char letter, int from, int length, QByteArray &bytes,
                               ReplyTimes &times, bool stoppable)
{
    for (int i = 0; i < length; ++i) {
        if (stoppable && stopRequested_)
            return QString();
        const int address = from + i;
        const ReaderExchanges::ByteRead byte = exchanges_.readByte(letter, address, kRules);
        if (!byte.outOfStep)
            timeRead(times, byte);
        if (byte.failure)
            return readFailure(byte, letter, address, i) + setAsideText();
        bytes += byte.data->bytes;
    }
    return QString();
}

QString ReaderCheck::writeRange(char letter, int from, const QByteArray &bytes, int &written,
                                ReplyTimes &times, bool stoppable)
{
    // Putting bytes back goes on past a byte that failed, so that as many as can be are back.
    QString firstFailure;
    const int total = static_cast<int>(bytes.size());
    for (int i = 0; i < total; ++i) {
        if (stoppable && stopRequested_)
            break;
        const int address = from + i;
        const ReaderExchanges::ByteWritten byte =
            exchanges_.writeByte(letter, address, static_cast<uchar>(bytes.at(i)), kRules);
        // The reader may have written the byte even when its status never came; a command that
        // was not sent wrote nothing.
        if (!byte.outOfStep) {
            written = i + 1;
            timeEnd(times, Kind::WriteStatus, byte.status);
        }
        if (byte.failure && firstFailure.isEmpty())
            firstFailure = writeFailure(byte, letter, address, i, total) + setAsideText();
        if (byte.failure && stoppable)
            break;
    }
    return firstFailure;
}

bool ReaderCheck::cardMissing(CommandSet::Device device) const
{
    return missingCards_.contains(device);
}

CheckResult ReaderCheck::missingCard(CommandSet::Device device, const QString &name)
{
    CheckResult check = result(memoryName(device), name);
    markMissing(device, check);
    return check;
}

void ReaderCheck::markMissing(CommandSet::Device device, CheckResult &check)
{
    if (CommandSet::reader().entry(device).card && !missingCards_.contains(device))
        missingCards_.append(device);
    if (!CommandSet::reader().entry(device).card) {
        check.verdict = Verdict::Fail;
        check.reason = QStringLiteral("status code 6, no card inserted, from the reader's own "
                                      "memory, which must always answer");
    } else if (requireCard_) {
        check.verdict = Verdict::Fail;
        check.reason = QStringLiteral("no card inserted, and a card is required");
    } else {
        check.verdict = Verdict::Skip;
        check.reason = QStringLiteral("no card inserted");
    }
}

CheckResult ReaderCheck::result(const QString &suite, const QString &name)
{
    checkStarted_ = Reply::Clock::now();
    CheckResult check;
    check.suite = suite;
    check.name = name;
    return check;
}

void ReaderCheck::report(Outcome &outcome, CheckResult check, const ReplyTimes &times)
{
    check.took = Reply::Clock::now() - checkStarted_;
    check.properties.append(timeProperties(times));
    outcome.times.add(times);
    outcome.checks.append(check);
    observer_.checked(check);
}

QList<CheckResult::Property> ReaderCheck::timeProperties(const ReplyTimes &times)
{
    QList<CheckResult::Property> properties;
    for (const Kind kind : ReplyTimes::kKinds) {
        if (!times.has(kind))
            continue;
        const QString name = ReplyTimes::name(kind);
        const ReplyTimes::Summary summary = times.summary(kind);
        properties.append({name + QStringLiteral(" count"), QString::number(summary.count)});
        const std::pair<const char *, std::optional<double>> figures[] = {
            {" min ms", summary.minimum},
            {" median ms", summary.median},
            {" p95 ms", summary.percentile95},
            {" max ms", summary.maximum}};
        for (const auto &[suffix, value] : figures) {
            if (value)
                properties.append({name + QLatin1String(suffix), reportedTime(*value)});
        }
        properties.append({name + QStringLiteral(" time-outs"), QString::number(summary.timeOuts)});
    }
    return properties;
}
