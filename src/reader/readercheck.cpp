/*
 * Runs the checks of a reader one after the other and turns each into a CheckResult that is timed,
 * kept in the Outcome and passed to the observer. checkAll() sets the order: the identification,
 * then a dump and a read for each memory, then the scratch areas. A card found missing is
 * remembered, which spares the later checks of its memory their exchanges. The stop flag is shared
 * with the range walks and is not cleared once set; a check it interrupts is dropped unreported,
 * but a scratch area already being written is still put back.
 */
#include "readercheck.h"

#include "checkobserver.h"
#include "failuredetail.h"
#include "hextext.h"
#include "rangeloop.h"
#include "readerchecktexts.h"
#include "readerlink.h"
#include "shownbytes.h"
#include "timetext.h"

namespace {

using Kind = ReplyTimes::Kind;
using Verdict = CheckResult::Verdict;
using Access = CommandSet::Access;
using Texts = ReaderCheckTexts;
using Mode = ReaderCheckRanges::Mode;
// The check exists to say whether the reader is well: a status other than the good one fails.
constexpr ReaderExchanges::Rules kRules = ReaderExchanges::Rules::Strict;

// Every bit set and clear, each alternating both ways, and the bytes that end lines.
constexpr uchar kPattern[] = {0x00, 0xFF, 0x55, 0xAA, '\r', '\n'};

QString memoryName(CommandSet::Device device)
{
    return CommandSet::reader().name(device);
}

} // namespace

bool ReaderCheck::Outcome::failed() const
{
    // An area that was not put back has its failed restore among the checks.
    for (const CheckResult &check : checks) {
        // A skipped check does not count, so a card that is merely not inserted leaves the outcome
        // good.
        if (check.verdict == Verdict::Fail)
            return true;
    }
    return false;
}

// Members are initialised in the order the class declares them, whatever this list says. ranges_
// is declared last so that the exchanges and the stop flag it is given are already set up.
ReaderCheck::ReaderCheck(ReaderLink &link, CheckObserver &observer)
    : link_(link), exchanges_(link), observer_(observer), ranges_(link, exchanges_, stopRequested_)
{}

QByteArray ReaderCheck::scratchPattern(int length)
{
    QByteArray pattern;
    // The six bytes repeat: a length of 8 gives 00 FF 55 AA 0D 0A 00 FF, and a length of zero
    // gives an empty array.
    for (int i = 0; i < length; ++i)
        pattern += static_cast<char>(kPattern[static_cast<std::size_t>(i) % std::size(kPattern)]);
    return pattern;
}

void ReaderCheck::stop()
{
    // Set before the wait is aborted, so that the check whose exchange returns early finds the
    // flag and does not take the cut reply for a fault of the reader.
    stopRequested_ = true;
    // From the first scratch write until the restore is over the wait is left alone: the count of
    // bytes written decides how much goes back, so the exchange has to run to its end.
    if (!writingScratch_)
        link_.abortWait();
}

ReaderCheck::Outcome ReaderCheck::run(const CheckRequest &request)
{
    // The opening is a check in its own right, and the later ones are appended to the same
    // outcome. A port that did not open therefore still gives one failed check to report.
    Outcome outcome = openPort(request);
    if (outcome.failed())
        return outcome;
    checkAll(request, outcome);
    closePort();
    return outcome;
}

ReaderCheck::Outcome ReaderCheck::openPort(const CheckRequest &request)
{
    Outcome outcome;
    link_.operationStarted(Texts::kOperation);

    CheckResult opening = result(Texts::kReaderSuite, Texts::kOpenCheck);
    const bool opened = link_.open(request.port);
    // Recorded before the result of the opening is looked at, so that the report names the device
    // even when the port did not open.
    outcome.reader.device = link_.device(request.port);
    opening.properties.append({Texts::kDeviceProperty, outcome.reader.device});
    if (!opened) {
        opening.verdict = Verdict::Fail;
        opening.reason = Texts::failure(CommandSet::kUnableToOpen, link_.error());
        report(outcome, opening, ReplyTimes());
        return outcome;
    }
    outcome.reader.devicePath = link_.openedPath();
    opening.reason = Texts::opened(request.port, link_.device(request.port));
    report(outcome, opening, ReplyTimes());
    return outcome;
}

ReaderCheck::Outcome ReaderCheck::runRound(const CheckRequest &request)
{
    // A round has an outcome of its own, so the device and path are filled in anew. It relies on
    // an earlier openPort() that succeeded, and the opening is not among its checks.
    Outcome outcome;
    outcome.reader.device = link_.device(request.port);
    outcome.reader.devicePath = link_.openedPath();
    checkAll(request, outcome);
    return outcome;
}

void ReaderCheck::closePort()
{
    link_.close();
}

void ReaderCheck::checkAll(const CheckRequest &request, Outcome &outcome)
{
    requireCard_ = request.requireCard;
    // The failure texts of the identification and the dump take the port's device from ranges_, so
    // the port has to be set before the first check.
    ranges_.setPort(request.port);
    // What a card that was missing in one round says of it holds for that round only: it may
    // be back in the next.
    missingCards_.clear();
    // Asked again before each check, so that a stop during one keeps the next from starting. A
    // round begun after a stop makes no check at all and only says it was stopped.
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
    // Writing comes after the dumps and reads of all memories, and only when a scratch area was
    // asked for. Without a scratchDevice, each memory in the command set gets its turn.
    if (request.scratch) {
        for (const CommandSet::DeviceEntry &entry : CommandSet::reader().devices()) {
            if (goOn() && (!request.scratchDevice || *request.scratchDevice == entry.device))
                checkScratch(entry.device, *request.scratch, outcome);
        }
    }
    outcome.stopped = stopRequested_;
}

void ReaderCheck::identify(Outcome &outcome)
{
    CheckResult check = result(Texts::kReaderSuite, Texts::kIdentificationCheck);
    ReplyTimes times;
    const ReaderExchanges::Identification identification = exchanges_.identify(kRules);
    // An exchange cut short by a stop says nothing about the reader, so the check is dropped here
    // instead of failed.
    if (stopRequested_)
        return;
    const Reply &reply = identification.reply;
    times.addEnd(Kind::Identify, reply);
    // An identification longer than the most the reader may send goes on coming; one cut off
    // by silence may still have a late character on its way.
    const ReaderLink::SetAside tail = link_.setAsideTail();
    if (stopRequested_)
        return;
    const QString answer = ShownBytes::shown(QString::fromLatin1(reply.bytes));
    check.properties.append({Texts::kAnswerProperty, answer});
    if (!identification.accepted) {
        check.verdict = Verdict::Fail;
        check.reason = Texts::failure(CommandSet::kReaderError,
                                      FailureDetail::identification(reply, ranges_.portDevice()));
    } else {
        outcome.reader.identification = answer;
        check.reason = Texts::identified(answer, reply);
    }
    // Has to come after the reason is set: it appends to the reason and may turn a pass into a
    // failure.
    noteSetAside(check, tail);
    report(outcome, check, times);
}

void ReaderCheck::checkDump(CommandSet::Device device, Outcome &outcome)
{
    // The first of a memory's checks: what it finds decides whether the others talk to the card.
    CheckResult check = result(memoryName(device), Texts::kDumpCheck);
    ReplyTimes times;
    const char letter = CommandSet::reader().letter(Access::Dump, device);
    const ReaderExchanges::Dump dump = exchanges_.dump(letter, kRules);
    if (stopRequested_)
        return;
    // The reply of a dump out of step is not judged: no time, byte count or missing card is taken
    // from it. This relies on failure being set whenever outOfStep is.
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
    const ReaderLink::SetAside tail = link_.setAsideTail();
    if (stopRequested_)
        return;
    // A reply that ended without a first byte and without a time-out adds no time at all.
    if (reply.firstByteAfter)
        times.add(Kind::DumpFirstByte, *reply.firstByteAfter);
    else if (reply.end == Reply::End::TimeOut)
        times.addTimeOut(Kind::DumpFirstByte);

    // The no-card answer counts only in a reply that did not complete, so a complete dump whose
    // bytes happen to read the same is still judged as the memory's content.
    if (!reply.complete() && CommandSet::saysNoCard(reply.bytes)) {
        markMissing(device, check);
        report(outcome, check, times);
        return;
    }
    check.properties.append({Texts::kBytesProperty, QString::number(reply.bytes.size())});
    if (reply.lastByteAfter)
        check.properties.append(
            {Texts::kDumpLastByteProperty,
             TimeText::reportedMilliseconds(TimeText::milliseconds(*reply.lastByteAfter))});
    if (dump.failure) {
        check.verdict = Verdict::Fail;
        check.reason =
            Texts::failure(*dump.failure, FailureDetail::dump(reply, letter, ranges_.portDevice()));
    } else {
        check.reason = Texts::dumped(reply);
    }
    noteSetAside(check, tail);
    report(outcome, check, times);
}

void ReaderCheck::checkRead(CommandSet::Device device, Outcome &outcome)
{
    // Found missing by an earlier check of this memory: no command is sent, and the result is the
    // one a card found missing now would get.
    if (cardMissing(device)) {
        report(outcome, missingCard(device, Texts::kReadCheck), ReplyTimes());
        return;
    }
    CheckResult check = result(memoryName(device), Texts::kReadCheck);
    ReplyTimes times;
    const char letter = CommandSet::reader().letter(Access::Read, device);
    QStringList statuses;
    QByteArray data;
    int lastAddress = CommandSet::kLowestAddress;
    bool noCard = false;
    // Every byte's status is looked at, so a status that fails the check ends the row there.
    const RangeLoop loop(RangeLoop::Policy::StopAtFirstFailure, &stopRequested_);
    const RangeLoop::Walk walk =
        loop.read(exchanges_, letter, CommandSet::kLowestAddress, CommandSet::kReadCount,
                  [&](int index, int address, const ReaderExchanges::ByteRead &byte) {
                      // End rather than Failed, so that a read cut short by the stop does not fail
                      // the check.
                      if (stopRequested_)
                          return RangeLoop::Step::End;
                      if (!byte.outOfStep)
                          ReaderCheckRanges::timeRead(times, byte);
                      // The reverse of the dump: here the answer counts only in a status that came
                      // in whole. The walk ends without a failure, and markMissing() chooses the
                      // verdict afterwards.
                      if (byte.status.complete() && CommandSet::saysNoCard(byte.status.bytes)) {
                          noCard = true;
                          return RangeLoop::Step::End;
                      }
                      // Noted before the failure is looked at, so it is the last address asked
                      // for. quietAfterRow() names it when an answer comes late.
                      lastAddress = address;
                      if (byte.failure) {
                          check.verdict = Verdict::Fail;
                          check.reason = ranges_.readFailure(byte, letter, address, index);
                          return RangeLoop::Step::Failed;
                      }
                      statuses << Texts::status(byte.status.bytes);
                      data += byte.data->bytes;
                      return RangeLoop::Step::Next;
                  });
    // Stopped covers only a stop seen before an address. One that came during a read ends the walk
    // as Ended, just as a missing card does, so the flag has to be asked as well.
    if (walk.end == RangeLoop::End::Stopped || stopRequested_)
        return;
    if (noCard) {
        markMissing(device, check);
        report(outcome, check, times);
        return;
    }
    // After a failure these hold only what was read before it: a read that fails at index 3 leaves
    // three statuses and three bytes.
    check.properties.append({Texts::kStatusesProperty, Texts::statusList(statuses)});
    check.properties.append({Texts::kBytesProperty, HexText::bytes(data)});
    if (check.verdict == Verdict::Pass)
        check.reason = Texts::readRow(CommandSet::kLowestAddress, data, statuses);
    quietAfterRow(check, lastAddress);
    if (stopRequested_)
        return;
    report(outcome, check, times);
}

void ReaderCheck::checkScratch(CommandSet::Device device, const CheckRequest::Scratch &scratch,
                               Outcome &outcome)
{
    // Neither check runs, yet both are reported, so that the restore does not silently vanish from
    // the results.
    if (cardMissing(device)) {
        report(outcome, missingCard(device, Texts::kScratchCheck), ReplyTimes());
        report(outcome, missingCard(device, Texts::kRestoreCheck), ReplyTimes());
        return;
    }
    const QString suite = memoryName(device);
    CheckResult check = result(suite, Texts::kScratchCheck);
    check.properties.append({Texts::kFromProperty, QString::number(scratch.from)});
    check.properties.append({Texts::kLengthProperty, QString::number(scratch.length)});
    ReplyTimes times;
    // Ends both checks of an area that was left as it was: the scratch check fails with the
    // reason, and the restore is skipped because there is nothing to put back.
    const auto nothingWritten = [&](const QString &reason) {
        check.verdict = Verdict::Fail;
        check.reason = reason;
        report(outcome, check, times);
        CheckResult restoring = result(suite, Texts::kRestoreCheck);
        restoring.verdict = Verdict::Skip;
        restoring.reason = Texts::kNothingWritten;
        report(outcome, restoring, ReplyTimes());
    };
    // Checked before the first exchange, so a range the memory does not have is neither read nor
    // written.
    if (const std::optional<QString> error =
            CommandSet::reader().rangeError(device, scratch.from, scratch.length)) {
        nothingWritten(*error);
        return;
    }

    const char readLetter = CommandSet::reader().letter(Access::Read, device);
    const char writeLetter = CommandSet::reader().letter(Access::Write, device);
    QByteArray original;
    // The original bytes have to be in hand before the first write; without all of them the area
    // could not be put back. Nothing is written yet, so a stop may still abort this read.
    std::optional<QString> failure =
        ranges_.read(readLetter, scratch.from, scratch.length, original, times, Mode::Scratch);
    if (stopRequested_)
        return;
    if (failure) {
        nothingWritten(Texts::scratchUnread(*failure));
        return;
    }

    // From here on there must be no return before restore() has run, or the pattern would stay in
    // the memory and later stops would no longer abort a wait.
    writingScratch_ = true;
    const QByteArray pattern = scratchPattern(scratch.length);
    int written = 0;
    failure = ranges_.write(writeLetter, scratch.from, pattern, written, times, Mode::Scratch);
    if (!failure && !stopRequested_) {
        QByteArray back;
        failure =
            ranges_.read(readLetter, scratch.from, scratch.length, back, times, Mode::Scratch);
        if (!failure && !stopRequested_) {
            // The exchanges may all succeed and the bytes still differ, so what came back is
            // compared with the pattern.
            if (const std::optional<ByteDifference> difference =
                    ByteDifference::between(scratch.from, pattern, back))
                failure = Texts::scratchDiffers(*difference, scratch.length);
        }
    }
    // A stop leaves the scratch check without a verdict, so it is not reported; the restore below
    // still runs and is.
    if (stopRequested_) {
        observer_.restoringBeforeStop(device);
    } else {
        check.verdict = failure ? Verdict::Fail : Verdict::Pass;
        check.reason = failure ? *failure : Texts::scratchAlike(scratch.from, scratch.length);
        // The address matters only to a check that has passed so far, and that one went through
        // the whole area: 4 bytes from 16 end at 19.
        quietAfterRow(check, scratch.from + scratch.length - 1);
        report(outcome, check, times);
    }
    // Reached after a success, a failure and a stop alike. Only as many bytes go back as the write
    // counted: with 16 bytes asked for and a count of 5, the first five. A count of zero gives an
    // empty array, which restore() reports as skipped.
    restore(device, scratch.from, original.left(written), outcome);
    writingScratch_ = false;
}

void ReaderCheck::restore(CommandSet::Device device, int from, const QByteArray &original,
                          Outcome &outcome)
{
    CheckResult check = result(memoryName(device), Texts::kRestoreCheck);
    ReplyTimes times;
    if (original.isEmpty()) {
        check.verdict = Verdict::Skip;
        check.reason = Texts::kNothingWritten;
        report(outcome, check, times);
        return;
    }
    check.properties.append({Texts::kOriginalProperty, HexText::bytes(original)});
    const char readLetter = CommandSet::reader().letter(Access::Read, device);
    const char writeLetter = CommandSet::reader().letter(Access::Write, device);
    const int length = static_cast<int>(original.size());
    // The stop flag is not looked at from here to the end, since the area has to be put back
    // whatever was asked for meanwhile.
    int written = 0;
    std::optional<QString> failure =
        ranges_.write(writeLetter, from, original, written, times, Mode::PutBack);
    if (!failure) {
        QByteArray back;
        failure = ranges_.read(readLetter, from, length, back, times, Mode::PutBack);
        if (!failure) {
            if (const std::optional<ByteDifference> difference =
                    ByteDifference::between(from, original, back))
                failure = Texts::restoreDiffers(*difference, length);
        }
    }
    if (!failure) {
        check.reason = Texts::restored(from, length);
        // Bytes read back out of step prove nothing: the original bytes may not be back.
        quietAfterRow(check, from + length - 1);
        if (check.verdict == Verdict::Fail)
            outcome.unrestored.append({device, from, original});
    } else {
        check.verdict = Verdict::Fail;
        check.reason = Texts::notRestored(*failure);
        // All the bytes that were to go back are listed, even if some of them were already
        // written, so that the area can be put back from this entry alone.
        outcome.unrestored.append({device, from, original});
    }
    report(outcome, check, times);
}

void ReaderCheck::noteSetAside(CheckResult &check, const ReaderLink::SetAside &tail)
{
    // A quiet line with nothing on it leaves the check as it was. Extra bytes by themselves are
    // only noted; the verdict changes only when the reader was still sending.
    if (tail.bytes.isEmpty() && !tail.stillSending)
        return;
    const qsizetype count = tail.bytes.size();
    check.properties.append({Texts::kBytesAfterReplyProperty, QString::number(count)});
    check.reason += Texts::moreBytes(count);
    if (tail.stillSending) {
        check.verdict = Verdict::Fail;
        check.reason += Texts::stillSending();
    }
}

void ReaderCheck::quietAfterRow(CheckResult &check, int lastAddress)
{
    const ReaderLink::SetAside late = exchanges_.quietAtEnd();
    // A check that already failed keeps its reason and has the late bytes added to it. One that
    // passed so far has its reason replaced, as the late answer is then why it fails.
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
    // Only a card goes into the list. The reader's own memory stays out, so cardMissing() remains
    // false for it and its later checks still talk to the reader.
    const bool card = CommandSet::reader().entry(device).card;
    if (card && !missingCards_.contains(device))
        missingCards_.append(device);
    if (!card) {
        check.verdict = Verdict::Fail;
        check.reason = Texts::kOwnMemoryMissing;
    } else if (requireCard_) {
        check.verdict = Verdict::Fail;
        check.reason = Texts::kCardRequired;
    } else {
        check.verdict = Verdict::Skip;
        check.reason = Texts::kNoCard;
    }
}

CheckResult ReaderCheck::result(const QString &suite, const QString &name)
{
    // One start time serves all checks, so a check has to be reported before the next result() is
    // called. Checks that pass set only a reason and rely on a new CheckResult starting out as
    // Pass.
    checkStarted_ = Reply::Clock::now();
    CheckResult check;
    check.suite = suite;
    check.name = name;
    return check;
}

void ReaderCheck::report(Outcome &outcome, CheckResult check, const ReplyTimes &times)
{
    // Filled in on a copy, so the caller's check stays without its time. The copy is in the
    // outcome before the observer hears of it, and its reply times count towards the whole run's
    // as well.
    check.took = Reply::Clock::now() - checkStarted_;
    check.times = times;
    outcome.times.add(times);
    outcome.checks.append(check);
    observer_.checked(check);
}
