/*
 * Turns the program's arguments into the settings the emulator starts with, in one pass from left
 * to right. Each argument is split into a name and perhaps a value, then matched in a chain of
 * branches that check and store it. The helpers return nothing for text they refuse, and the
 * branch then words the message for errorText(). The pass ends at the first error or request for
 * help or the version, so the settings are complete only when parse() returns Run.
 */
#include "simcommandline.h"

#include "memoryfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

namespace {

constexpr long kMaxReplyDelayMs = 3600000; // an hour: longer is surely a typing error
constexpr long kMaxBaud = 4000000;
constexpr int kDecimal = 10;
constexpr char kRangeSeparator = '-';

// strtol and strtoull would skip a leading space, take a sign, and give 0 for empty text with
// nothing left over, which the checks after them could let through.
bool signedOrSpaced(const std::string &text)
{
    return text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ';
}

// A whole number in [min, max], or nothing.
std::optional<long> number(const std::string &text, long min, long max)
{
    if (signedOrSpaced(text))
        return std::nullopt;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an ERANGE left from earlier would get
    // a good number refused.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, kDecimal);
    // Text left over refuses the whole value: "12ms" stops at the "m", and "abc" at its first
    // letter.
    if (*end || errno == ERANGE || value < min || value > max)
        return std::nullopt;
    return value;
}

// Any whole number a 64-bit seed holds; strtoull would take a minus sign and wrap it round.
std::optional<std::uint64_t> seedNumber(const std::string &text)
{
    if (signedOrSpaced(text))
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, kDecimal);
    // 18446744073709551615 still passes; with a 64-bit unsigned long long, one more overflows and
    // sets ERANGE.
    if (*end || errno == ERANGE || value > std::numeric_limits<std::uint64_t>::max())
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// MIN-MAX, each a whole number of milliseconds up to max, MIN no more than MAX.
std::optional<ReaderSim::Jitter> jitterRange(const std::string &text, long max)
{
    // Neither number may carry a sign, so the first dash is the separator: "5-20" gives 5 and 20,
    // while "-5-20" has an empty first half and "5--20" a second half of "-20", and both are
    // refused. "5-5" passes, as a fixed delay.
    const std::size_t separator = text.find(kRangeSeparator);
    if (separator == std::string::npos)
        return std::nullopt;
    const std::optional<long> low = number(text.substr(0, separator), 0, max);
    const std::optional<long> high = number(text.substr(separator + 1), 0, max);
    if (!low || !high || *low > *high)
        return std::nullopt;
    return ReaderSim::Jitter{ReaderSim::Milliseconds(*low), ReaderSim::Milliseconds(*high)};
}

// As a message lists them: "card8, card16 or eprom".
std::string memoryNameList()
{
    const std::vector<std::string> names = MemoryFile::memoryNames();
    std::string list;
    // With three names, the second gets a comma before it (2 is not 3) and the third gets "or" (3
    // is 3).
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

} // namespace

// The default identification is read from a fresh Options, so it follows the code; the memory
// names are typed out in the text and have to be kept in step with MemoryFile by hand.
std::string SimCommandLine::helpText()
{
    return "Usage: zem-reader-sim [options]\n"
           "Emulates a smart-card reader/writer on a pseudo-terminal. Prints the device path\n"
           "it serves on the first line, then runs until interrupted.\n"
           "\n"
           "Options:\n"
           "  --id TEXT           identification text (default \"" +
           ReaderSim::Options().identification +
           "\")\n"
           "  --no-card           no card inserted (the internal memory still answers)\n"
           "  --fail-device MEMORY\n"
           "                      answer every read and dump of MEMORY (card8, card16 or\n"
           "                      eprom) with 0x01, read failed, as a broken slot or memory\n"
           "                      would; its writes answer as ever; may be given again\n"
           "  --silent            answer nothing at all, as a reader that is switched off\n"
           "  --reply-delay MS    wait this many milliseconds before each answer\n"
           "  --reply-jitter MIN-MAX\n"
           "                      wait a further MIN to MAX milliseconds before each\n"
           "                      answer, drawn afresh each time to the microsecond\n"
           "  --seed N            with --reply-jitter: draw the same delays in every run\n"
           "  --baud RATE         send each byte as slowly as a line at this speed would\n"
           "                      (9600: about 1.04 ms a byte); without it bytes go at once\n"
           "  --memory-file FILE  load the three memories from FILE and save them to it\n"
           "                      after every write; a missing FILE starts blank\n"
           "  --link PATH         serve the line under PATH too, a link made at start and\n"
           "                      removed at exit; an existing PATH is left alone, and\n"
           "                      refused, unless it is such a link left by an emulator\n"
           "                      that was killed\n"
           "  --verbose           print each command received on stderr, e.g. x0012<CR>;\n"
           "                      once stderr cannot be written the log stops and the\n"
           "                      reader serves on\n"
           "  -h, --help          show this help\n"
           "  --version           show the version\n";
}

SimCommandLine::Action SimCommandLine::fail(std::string error)
{
    error_ = std::move(error);
    return Action::Error;
}

// Nothing is reset first: a second call would add to what the first one stored. A repeated option
// replaces its earlier value, except --fail-device, which adds a memory.
SimCommandLine::Action SimCommandLine::parse(const std::vector<std::string> &arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only the first "=" splits, so "--id=a=b" gives the value "a=b", and "--id=" gives an
        // empty value, which does not count as a missing one. Short options are not split.
        if (const std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        // Has to name every option whose branch below reads *value: the check that follows is what
        // guarantees that value is set there.
        const bool takesValue = name == "--id" || name == "--reply-delay" ||
                                name == "--reply-jitter" || name == "--seed" ||
                                name == "--fail-device" || name == "--baud" ||
                                name == "--memory-file" || name == "--link";
        if (takesValue && !value) {
            if (i + 1 >= arguments.size())
                return fail("option '" + name + "' needs a value");
            // Takes the next argument whatever it looks like: "--id --silent" sets the
            // identification to "--silent". Moving i on keeps it from being read as an option too.
            value = arguments[++i];
        } else if (!takesValue && value) {
            return fail("option '" + name + "' takes no value");
        }

        if (name == "-h" || name == "--help") {
            // Arguments after this one are not looked at, so a mistake there goes unreported,
            // while one before it has already ended the pass.
            return Action::Help;
        } else if (name == "--version") {
            return Action::Version;
        } else if (name == "--no-card") {
            options_.cardInserted = false;
        } else if (name == "--silent") {
            // ReaderSim::Options has no field for this, so whoever runs the reader has to ask
            // silent() and act on it.
            silent_ = true;
        } else if (name == "--verbose") {
            verbose_ = true;
        } else if (name == "--id") {
            options_.identification = *value;
        } else if (name == "--reply-delay") {
            const std::optional<long> ms = number(*value, 0, kMaxReplyDelayMs);
            if (!ms)
                return fail("option '--reply-delay' needs milliseconds from 0 to " +
                            std::to_string(kMaxReplyDelayMs) + ", not '" + *value + "'");
            options_.replyDelay = ReaderSim::Milliseconds(*ms);
        } else if (name == "--reply-jitter") {
            const std::optional<ReaderSim::Jitter> range = jitterRange(*value, kMaxReplyDelayMs);
            if (!range)
                return fail("option '--reply-jitter' needs MIN-MAX, whole milliseconds from 0 to " +
                            std::to_string(kMaxReplyDelayMs) + " with MIN no more than MAX, not '" +
                            *value + "'");
            options_.replyJitter = range;
        } else if (name == "--seed") {
            const std::optional<std::uint64_t> seed = seedNumber(*value);
            if (!seed)
                return fail("option '--seed' needs a whole number from 0 to " +
                            std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", not '" +
                            *value + "'");
            // Whether there is a jitter to go with it is asked after the loop, so that the two
            // options may come in either order.
            options_.seed = seed;
        } else if (name == "--fail-device") {
            const std::optional<ReaderSim::Memory> memory = MemoryFile::memoryNamed(*value);
            if (!memory)
                return fail("option '--fail-device' needs a memory, " + memoryNameList() +
                            ", not '" + *value + "'");
            options_.failingMemories.insert(*memory);
        } else if (name == "--baud") {
            // 0 is refused, though Options uses it for a line without pacing; leaving the option
            // out gives that.
            const std::optional<long> baud = number(*value, 1, kMaxBaud);
            if (!baud)
                return fail("option '--baud' needs a rate from 1 to " + std::to_string(kMaxBaud) +
                            ", not '" + *value + "'");
            options_.baud = static_cast<int>(*baud);
        } else if (name == "--memory-file") {
            // An empty memoryFile() means that nothing is kept, so an empty name would quietly
            // turn saving off.
            if (value->empty())
                return fail("option '--memory-file' needs a file name");
            memoryFile_ = *value;
        } else if (name == "--link") {
            // An empty linkPath makes the line serve without a link, so it would be ignored in
            // silence.
            if (value->empty())
                return fail("option '--link' needs a path");
            options_.linkPath = *value;
        } else if (name.rfind('-', 0) == 0) {
            return fail("unknown option '" + name + "'");
        } else {
            return fail("unexpected argument '" + name + "'");
        }
    }
    // A seed with nothing to draw is surely meant for a jitter that was left out.
    if (options_.seed && !options_.replyJitter)
        return fail("option '--seed' goes with '--reply-jitter'");
    return Action::Run;
}
