/*
 * Joins the line, the framing and the model into one emulated reader. Bytes from the line reach
 * bytesIn, which passes them to the model and then to the framing; a framed command goes through
 * answerer to answer, which gets a reply from the model and hands it to the line with its time to
 * start. ReaderSim has no lock of its own: the public methods go to the model or the line and
 * leave framing_ to the line's handlers.
 */
#include "readersim.h"

namespace {

std::optional<ReplyJitter> jitterOf(const ReaderSim::Options &options)
{
    if (!options.replyJitter)
        return std::nullopt;
    return ReplyJitter(*options.replyJitter, options.seed);
}

// Unlike the jitter, this is made even when no fault is set, as it also counts the commands. It
// gets the same seed but draws from a separate stream of it.
ReplyFaults faultsOf(const ReaderSim::Options &options)
{
    return ReplyFaults(options.faults, options.seed);
}

} // namespace

ReaderSim::ReaderSim() : ReaderSim(Options()) {}

// The order in which the arguments are evaluated does not matter: the two helpers read
// replyJitter, faults and seed, and none of these is moved from. The handlers hold this, so the
// object must stay where it is.
ReaderSim::ReaderSim(Options options)
    : model_(std::move(options.identification), options.cardInserted, options.replyDelay,
             jitterOf(options), std::move(options.failingMemories), faultsOf(options)),
      line_(std::move(options.linkPath), options.baud,
            SimLine::Handlers{
                [this](const char *data, std::size_t size, Clock::time_point now) {
                    bytesIn(data, size, now);
                },
                [this] { return framing_.deadline(); },
                [this](Clock::time_point now) { framing_.settle(now, answerer(now), room()); },
                [this](Clock::time_point now) { framing_.resume(now, answerer(now), room()); },
            })
{}

ReaderSim::~ReaderSim()
{
    stop();
}

bool ReaderSim::start(std::string *error)
{
    return line_.start(error);
}

void ReaderSim::stop()
{
    line_.stop();
}

std::string ReaderSim::devicePath() const
{
    return line_.devicePath();
}

std::string ReaderSim::ptyPath() const
{
    return line_.ptyPath();
}

void ReaderSim::setResponder(Responder responder)
{
    model_.setResponder(std::move(responder));
}

void ReaderSim::setCardInserted(bool inserted)
{
    model_.setCardInserted(inserted);
}

bool ReaderSim::cardInserted() const
{
    return model_.cardInserted();
}

std::string ReaderSim::received() const
{
    return model_.received();
}

std::vector<std::string> ReaderSim::commands() const
{
    return model_.commands();
}

void ReaderSim::clearReceived()
{
    model_.clearReceived();
}

bool ReaderSim::waitForCommands(std::size_t count, Milliseconds timeout) const
{
    return model_.waitForCommands(count, timeout);
}

std::size_t ReaderSim::bytesSent() const
{
    return line_.bytesSent();
}

void ReaderSim::closeLine()
{
    line_.close();
}

bool ReaderSim::lineClosed() const
{
    return line_.closed();
}

void ReaderSim::inspectLine(const std::function<void(int ownDescriptor)> &inspect) const
{
    line_.inspect(inspect);
}

std::vector<std::uint8_t> ReaderSim::memory(Memory memory) const
{
    return model_.memory(memory);
}

void ReaderSim::setMemory(Memory memory, const std::vector<std::uint8_t> &content)
{
    model_.setMemory(memory, content);
}

void ReaderSim::setCommandObserver(std::function<void(const std::string &)> observer)
{
    model_.setCommandObserver(std::move(observer));
}

void ReaderSim::setWriteObserver(std::function<bool(Memory)> observer)
{
    model_.setWriteObserver(std::move(observer));
}

void ReaderSim::setFaultObserver(std::function<void(const std::string &, Fault)> observer)
{
    model_.setFaultObserver(std::move(observer));
}

ReaderSim::FaultCounts ReaderSim::faultCounts() const
{
    return model_.faultCounts();
}

void ReaderSim::bytesIn(const char *data, std::size_t size, Clock::time_point now)
{
    model_.receive(data, size);
    framing_.receive(data, size, now, answerer(now), room());
}

CommandFraming::Room ReaderSim::room()
{
    // The line is asked anew at each call, since the answer to one command may use up the room for
    // the next.
    return [this] {
        return line_.hasRoom();
    };
}

CommandFraming::Take ReaderSim::answerer(Clock::time_point now)
{
    return [this, now](const std::string &command) {
        answer(command, now);
    };
}

// The reply starts once the command would have come in, plus the delay the model gives: 6 bytes at
// about 1.04 ms each and a delay of 20 ms make about 26 ms after now.
void ReaderSim::answer(const std::string &command, Clock::time_point now)
{
    // On a paced line the command itself takes time to come in.
    const Clock::time_point start = now + line_.bytePeriod() * static_cast<int>(command.size());
    const ReaderModel::Answer given = model_.answer(command);
    // A test that scripts what the reader sends (a flood, among others) gets it as scripted;
    // only the reader's own answers, which a client can call for without end, are held to what
    // the line may owe.
    line_.send(given.reply, start + given.later,
               given.own ? SimLine::Owed::Counted : SimLine::Owed::Exempt);
}
