#include "readercheckranges.h"

#include "failuredetail.h"
#include "rangeloop.h"
#include "readerchecktexts.h"
#include "readerlink.h"

namespace {

using Kind = ReplyTimes::Kind;
using Step = RangeLoop::Step;

} // namespace

ReaderCheckRanges::ReaderCheckRanges(ReaderLink &link, ReaderExchanges &exchanges,
                                     const bool &stopRequested)
    : link_(link), exchanges_(exchanges), stopRequested_(stopRequested)
{}

void ReaderCheckRanges::setPort(CommPort port)
{
    port_ = port;
}

QString ReaderCheckRanges::portDevice() const
{
    return link_.device(port_);
}

std::optional<QString> ReaderCheckRanges::read(char letter, int from, int length, QByteArray &bytes,
                                               ReplyTimes &times, Mode mode)
{
    // A read that fails proves nothing of the bytes after it: even putting back ends there.
    const RangeLoop loop(RangeLoop::Policy::StopAtFirstFailure,
                         mode == Mode::Scratch ? &stopRequested_ : nullptr);
    std::optional<QString> failure;
    loop.read(exchanges_, letter, from, length,
              [&](int index, int address, const ReaderExchanges::ByteRead &byte) {
                  if (!byte.outOfStep)
                      timeRead(times, byte);
                  if (byte.failure) {
                      failure = readFailure(byte, letter, address, index) + setAsideText();
                      return Step::Failed;
                  }
                  bytes += byte.data->bytes;
                  return Step::Next;
              });
    return failure;
}

std::optional<QString> ReaderCheckRanges::write(char letter, int from, const QByteArray &bytes,
                                                int &written, ReplyTimes &times, Mode mode)
{
    const bool scratch = mode == Mode::Scratch;
    const RangeLoop loop(scratch ? RangeLoop::Policy::StopAtFirstFailure : RangeLoop::Policy::GoOn,
                         scratch ? &stopRequested_ : nullptr);
    const int total = static_cast<int>(bytes.size());
    std::optional<QString> firstFailure;
    loop.write(exchanges_, letter, from, bytes,
               [&](int index, int address, const ReaderExchanges::ByteWritten &byte) {
                   // The reader may have written the byte even when its status never came; a
                   // command that was not sent wrote nothing.
                   if (!byte.outOfStep) {
                       written = index + 1;
                       times.addEnd(Kind::WriteStatus, byte.status);
                   }
                   if (!byte.failure)
                       return Step::Next;
                   if (!firstFailure)
                       firstFailure =
                           writeFailure(byte, letter, address, index, total) + setAsideText();
                   return Step::Failed;
               });
    return firstFailure;
}

QString ReaderCheckRanges::readFailure(const ReaderExchanges::ByteRead &byte, char letter,
                                       int address, int read) const
{
    if (byte.outOfStep)
        return *byte.failure;
    if (byte.statusRefused)
        return ReaderCheckTexts::refusedAt(*byte.failure, address);
    return ReaderCheckTexts::failure(
        *byte.failure, FailureDetail::read(byte, letter, address, read, portDevice()));
}

QString ReaderCheckRanges::writeFailure(const ReaderExchanges::ByteWritten &byte, char letter,
                                        int address, int written, int total) const
{
    if (byte.outOfStep)
        return *byte.failure;
    if (byte.statusRefused)
        return ReaderCheckTexts::refusedAt(*byte.failure, address);
    return ReaderCheckTexts::failure(
        *byte.failure, FailureDetail::write(byte, letter, address, written, total, portDevice()));
}

QString ReaderCheckRanges::setAsideText()
{
    const ReaderLink::SetAside tail = link_.setAsideTail();
    QString text;
    if (!tail.bytes.isEmpty())
        text += ReaderCheckTexts::moreBytes(tail.bytes.size());
    if (tail.stillSending)
        text += ReaderCheckTexts::stillSending();
    return text;
}

void ReaderCheckRanges::timeRead(ReplyTimes &times, const ReaderExchanges::ByteRead &byte)
{
    times.addEnd(Kind::ReadStatus, byte.status);
    if (byte.data)
        times.addEnd(Kind::ReadData, *byte.data);
}
