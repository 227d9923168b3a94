/*
 * Turns each framed command into a reply, acting on three in-memory byte arrays behind one mutex.
 * A command passes from answer(), which records it, draws its fault and runs the observers, to the
 * responder if one is set; if that gives nothing, ownAnswer() wraps ownReply() with the write
 * observer's verdict and the jitter. Raw bytes take a separate path through receive() and are
 * never parsed here. The mutex is not recursive, so each stage takes it briefly and lets go before
 * a hook runs.
 */
#include "readermodel.h"

#include "commandframing.h"

#include <algorithm>

namespace {

constexpr char kCr = '\r';
// The received bytes are trimmed once they are this many times what is kept, so that each byte
// is moved a bounded number of times.
constexpr std::size_t kReceivedSlack = 2;

struct MemoryShape
{
    SimMemory memory;
    std::size_t size;
    // A card can be taken out; the reader's own memory cannot.
    bool removable;
};

// In the order of SimMemory, which indexes it.
constexpr MemoryShape kMemories[] = {
    {SimMemory::Card8, ReaderModel::kCard8Size, true},
    {SimMemory::Card16, ReaderModel::kCard16Size, true},
    {SimMemory::IntEprom, ReaderModel::kIntEpromSize, false},
};

std::size_t memoryIndex(SimMemory memory)
{
    // The enumerator's value is the index into both kMemories and memories_, so a reordered or
    // added memory has to be changed in the table as well.
    return static_cast<std::size_t>(memory);
}

const MemoryShape &shapeOf(SimMemory memory)
{
    return kMemories[memoryIndex(memory)];
}

SimReply status(char code, ReaderModel::Milliseconds delay)
{
    return SimReply::bytes(std::string(1, code), delay);
}

} // namespace

ReaderModel::ReaderModel(std::string identification, bool cardInserted, Milliseconds replyDelay,
                         std::optional<ReplyJitter> jitter, std::set<Memory> failingMemories,
                         ReplyFaults faults)
    : identification_(std::move(identification)), replyDelay_(replyDelay),
      failingMemories_(std::move(failingMemories)), cardInserted_(cardInserted),
      jitter_(std::move(jitter)), faults_(std::move(faults))
{
    // Sizes are fixed here: later code overwrites bytes but never resizes, so memory.size() can
    // serve as the address limit.
    for (const MemoryShape &shape : kMemories)
        store(shape.memory).assign(shape.size, kBlank);
}

// answer() works on a copy of the hook, so a command already under way may still call the old
// responder after this returns.
void ReaderModel::setResponder(Responder responder)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void ReaderModel::setCardInserted(bool inserted)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    cardInserted_ = inserted;
}

bool ReaderModel::cardInserted() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return cardInserted_;
}

void ReaderModel::setCommandObserver(std::function<void(const std::string &)> observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void ReaderModel::setWriteObserver(std::function<bool(Memory)> observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writeObserver_ = std::move(observer);
}

void ReaderModel::setFaultObserver(std::function<void(const std::string &, Fault)> observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    faultObserver_ = std::move(observer);
}

ReplyFaults::Counts ReaderModel::faultCounts() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return faults_.counts();
}

std::vector<std::uint8_t> ReaderModel::memory(Memory memory) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return memories_[memoryIndex(memory)];
}

void ReaderModel::setMemory(Memory memory, const std::vector<std::uint8_t> &content)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> &target = store(memory);
    // Content of another length is accepted: 300 bytes for card8 lose the last 44, while 10 bytes
    // change only the first 10 and leave the rest as it was.
    std::copy_n(content.begin(), std::min(content.size(), target.size()), target.begin());
}

std::vector<std::uint8_t> &ReaderModel::store(Memory memory)
{
    return memories_[memoryIndex(memory)];
}

void ReaderModel::receive(const char *data, std::size_t size)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.append(data, size);
    // Nothing is cut until more than 1048576 bytes are held; the cut then goes down to the latest
    // 524288, so over half a million new bytes must arrive before the next one.
    if (received_.size() > kReceivedSlack * kKeptBytes)
        received_.erase(0, received_.size() - kKeptBytes);
}

std::string ReaderModel::received() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Between cuts up to twice the kept amount is stored, so the excess is dropped here too. The
    // min keeps the unsigned subtraction from wrapping when little has come in.
    return received_.substr(received_.size() - std::min(received_.size(), kKeptBytes));
}

std::vector<std::string> ReaderModel::commands() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::string>(commands_.begin(), commands_.end());
}

void ReaderModel::clearReceived()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    commands_.clear();
    commandBytes_ = 0;
    // Waits count from here again: waitForCommands(1) after a clear needs a new command.
    commandCount_ = 0;
}

bool ReaderModel::waitForCommands(std::size_t count, Milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is the total since the last clear, not commands_.size(), so dropping old commands
    // cannot make a wait miss its goal. The result is false if the timeout passes first.
    return commandsChanged_.wait_for(lock, timeout, [&] { return commandCount_ >= count; });
}

// The caller holds mutex_. A command longer than kKeptBytes pushes out everything, itself
// included; the loop still ends, because an empty queue accounts for zero bytes.
void ReaderModel::record(const std::string &command)
{
    commands_.push_back(command);
    commandBytes_ += command.size();
    ++commandCount_;
    while (commands_.size() > kKeptCommands || commandBytes_ > kKeptBytes) {
        commandBytes_ -= commands_.front().size();
        commands_.pop_front();
    }
}

ReaderModel::Answer ReaderModel::answer(const std::string &command)
{
    // The hooks are called with no lock held, so that they may call the reader themselves.
    Responder responder;
    std::function<void(const std::string &)> observer;
    std::function<bool(Memory)> writeObserver;
    std::function<void(const std::string &, Fault)> faultObserver;
    Fault fault = Fault::None;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        record(command);
        responder = responder_;
        observer = observer_;
        writeObserver = writeObserver_;
        faultObserver = faultObserver_;
        // Garbage is never answered, and draws nothing: a seed gives the commands the same
        // faults whatever came between them.
        if (CommandFraming::parse(command).kind != CommandFraming::Command::Kind::Unknown)
            fault = faults_.next();
    }
    // Waiters may wake before the observers have run and before a write has changed the memory:
    // being counted does not mean being answered.
    commandsChanged_.notify_all();
    if (observer)
        observer(command);
    if (faultObserver)
        faultObserver(command, fault);
    if (fault == Fault::Dropped || fault == Fault::Overheated)
        return Answer{SimReply::silence(), {}, true};

    Answer given{SimReply::silence(), {}, false};
    // A responder that returns a silent reply has still answered. Only nullopt falls through to
    // the reader's own handling, so a scripted reply to a write leaves the memory unchanged and
    // draws no jitter.
    std::optional<SimReply> scripted = responder ? responder(command) : std::nullopt;
    if (scripted)
        given.reply = std::move(*scripted);
    else
        given = ownAnswer(command, writeObserver);
    if (fault == Fault::Late) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Added rather than assigned, so that a late answer keeps the jitter it has already drawn.
        given.later += faults_.settings().slow;
    }
    return given;
}

ReaderModel::Answer ReaderModel::ownAnswer(const std::string &command,
                                           const std::function<bool(Memory)> &writeObserver)
{
    std::optional<Written> written;
    Answer own{ownReply(command, written), {}, true};
    // written is filled only when a byte was really stored, so the observer is not asked about
    // writes refused for a missing card or a bad address. It runs unlocked with the new byte in
    // place, and can therefore read the memory as it would be kept.
    if (written && writeObserver && !writeObserver(written->memory)) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            store(written->memory)[written->address] = written->previous;
        }
        // Only the status byte is replaced; the step keeps its delay, and the refused write still
        // draws jitter below.
        own.reply.steps.front().bytes = std::string(1, kWriteFailed);
    }
    // Silence is not an answer: it draws nothing, so that a seed gives the answers the same
    // delays whatever garbage came between them.
    if (!own.reply.steps.empty()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (jitter_)
            own.later = jitter_->next();
    }
    return own;
}

SimReply ReaderModel::ownReply(const std::string &command, std::optional<Written> &written)
{
    using Kind = CommandFraming::Command::Kind;
    const CommandFraming::Command parsed = CommandFraming::parse(command);
    if (parsed.kind == Kind::Unknown)
        return SimReply::silence();
    // Answered ahead of the card check and without the lock, since it uses only const members.
    if (parsed.kind == Kind::Identify)
        return SimReply::bytes(identification_ + kCr, replyDelay_);

    const std::lock_guard<std::mutex> lock(mutex_);
    // The missing card is reported before the failing, address or data checks, so it hides those
    // errors.
    if (shapeOf(parsed.memory).removable && !cardInserted_)
        return status(kNoCard, replyDelay_);
    const bool failing = failingMemories_.count(parsed.memory) > 0;
    std::vector<std::uint8_t> &memory = store(parsed.memory);
    switch (parsed.kind) {
    case Kind::Dump: {
        if (failing)
            return status(kReadFailed, replyDelay_);
        // Dumps stop at 256 bytes, so card16 and the eprom show only their beginning. The data
        // goes out with no status byte before it.
        const std::size_t shown = std::min(kDumpLength, memory.size());
        return SimReply::bytes(
            std::string(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(shown)),
            replyDelay_);
    }
    case Kind::WriteWithoutData:
        return status(kWriteFailed, replyDelay_);
    case Kind::Write:
        // Addresses start at zero: card8 takes 255 and refuses 256. A failing memory is not
        // checked here, as it fails reads only.
        if (parsed.address >= memory.size())
            return status(kWriteFailed, replyDelay_);
        // The old byte must be saved before the next line overwrites it, or a refused write could
        // not be undone.
        written = Written{parsed.memory, parsed.address, memory[parsed.address]};
        memory[parsed.address] = parsed.data;
        return status(kGood, replyDelay_);
    case Kind::Read:
        if (failing || parsed.address >= memory.size())
            return status(kReadFailed, replyDelay_);
        // The braces make a two-byte string, 05 FF for a blank cell. Parentheses would select the
        // count constructor and give five copies of the data byte.
        return SimReply::bytes(std::string{kGood, static_cast<char>(memory[parsed.address])},
                               replyDelay_);
    // Both kinds have returned before the switch.
    case Kind::Identify:
    case Kind::Unknown:
        break;
    }
    return SimReply::silence();
}
