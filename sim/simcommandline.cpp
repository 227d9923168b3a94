/*
 * Turns the command line into the settings the emulator runs with. parse looks up each argument in
 * kOptions and calls the row's take function, which checks the value and stores it in settings_;
 * once all arguments are taken, checkCombinations refuses options that mean nothing on their own.
 * A refused value leaves its reason in error and ends the parse with Action::Error, while options
 * taken before it stay in settings_, so the settings are complete only after Action::Run. A new
 * option needs a take function, a row in kOptions and its lines in helpText.
 */
#include "simcommandline.h"

#include "memoryfile.h"
#include "simerror.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

namespace {

constexpr long kMaxReplyDelayMs = 3600000; // an hour: longer is surely a typing error
// Has to stay within the range of int, as takeBaud casts to it.
constexpr long kMaxBaud = 4000000;
// The limit is that of long, which number works in, not that of the 64-bit failAfter: where long
// has 32 bits it is 2147483647.
constexpr long kMaxCommands = std::numeric_limits<long>::max();
constexpr int kDecimal = 10;
constexpr char kRangeSeparator = '-';

// Refuses what strtol and strtoull would let through. An empty text is among them: the conversion
// stops at once on the terminator, so the check of end would pass and the result would be 0.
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
    // strtol leaves errno alone when it succeeds, so an ERANGE from an earlier call would make a
    // good number look too large.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, kDecimal);
    // Text left after the digits, as in 12ms, makes *end non-zero. The ERANGE test is needed
    // besides the range: a number too large for long comes back as the largest long, which is
    // within the range when max is kMaxCommands.
    if (*end || errno == ERANGE || value < min || value > max)
        return std::nullopt;
    return value;
}

// Any whole number a 64-bit seed holds; strtoull would take a minus sign and wrap it round.
std::optional<std::uint64_t> seedNumber(const std::string &text)
{
    // Without this, -1 would become the seed 18446744073709551615.
    if (signedOrSpaced(text))
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, kDecimal);
    // The comparison matters only where unsigned long long is wider than 64 bits; elsewhere ERANGE
    // already catches what is too large.
    if (*end || errno == ERANGE || value > std::numeric_limits<std::uint64_t>::max())
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// MIN-MAX, each a whole number of milliseconds up to max, MIN no more than MAX.
std::optional<ReaderSim::Jitter> jitterRange(const std::string &text, long max)
{
    // The first dash separates, and number refuses any sign, so a negative end cannot slip in:
    // 5-20 gives 5 and 20, -5-20 has an empty low end, and 5--20 has -20 as its high end. 7-7 is
    // taken and gives a fixed delay.
    const std::size_t separator = text.find(kRangeSeparator);
    if (separator == std::string::npos)
        return std::nullopt;
    const std::optional<long> low = number(text.substr(0, separator), 0, max);
    const std::optional<long> high = number(text.substr(separator + 1), 0, max);
    if (!low || !high || *low > *high)
        return std::nullopt;
    return ReaderSim::Jitter{ReaderSim::Milliseconds(*low), ReaderSim::Milliseconds(*high)};
}

// A share from 0 to 1 in plain decimals (0, 1, 0.05, .5), or nothing: no sign, exponent, hex
// or name of infinity, which strtod would all take.
std::optional<double> share(const std::string &text)
{
    // Digits and points together must make up the whole text. For .5 that is 1 + 1 = 2 characters,
    // which fits; 1e-3 has 2 digits in 4 characters and is refused, and a lone point fails for
    // want of a digit.
    const std::size_t digits = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
    const std::size_t points = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    if (digits == 0 || points > 1 || digits + points != text.size())
        return std::nullopt;
    // The program never sets a locale: the point is the decimal point.
    const double value = std::strtod(text.c_str(), nullptr);
    // A row of digits too long for a double comes back as infinity and is refused here, as is a
    // plain 2.
    if (!(value >= 0 && value <= 1))
        return std::nullopt;
    return value;
}

// As a message lists them: "card8, card16 or eprom".
std::string memoryNameList()
{
    const std::vector<std::string> names = MemoryFile::memoryNames();
    std::string list;
    // With three names the second is preceded by a comma and the third, where i + 1 is 3, by "or".
    // The names come from MemoryFile, so the message follows the memories known there.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

using Settings = SimCommandLine::Settings;
// Puts an option's value in the settings; false, with the reason in error, for a value the
// option does not take.
using Take = bool (*)(Settings &settings, const std::string &value, std::string *error);

// Ends a message with the refused value. The quotes keep an empty value or one with spaces
// visible.
std::string notValue(const std::string &value)
{
    return ", not '" + value + "'";
}

// Any text will do, an empty one from --id= too, so there is nothing to report in error.
bool takeId(Settings &settings, const std::string &value, std::string *)
{
    settings.reader.identification = value;
    return true;
}

bool takeReplyDelay(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<long> ms = number(value, 0, kMaxReplyDelayMs);
    if (!ms)
        return failWith(error, "option '--reply-delay' needs milliseconds from 0 to " +
                                   std::to_string(kMaxReplyDelayMs) + notValue(value));
    settings.reader.replyDelay = ReaderSim::Milliseconds(*ms);
    return true;
}

// The limit holds for each end of the range by itself. The jitter comes on top of --reply-delay,
// so the two together may reach twice kMaxReplyDelayMs.
bool takeReplyJitter(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<ReaderSim::Jitter> range = jitterRange(value, kMaxReplyDelayMs);
    if (!range)
        return failWith(error,
                        "option '--reply-jitter' needs MIN-MAX, whole milliseconds from 0 to " +
                            std::to_string(kMaxReplyDelayMs) + " with MIN no more than MAX" +
                            notValue(value));
    settings.reader.replyJitter = range;
    return true;
}

bool takeSeed(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<std::uint64_t> seed = seedNumber(value);
    if (!seed)
        return failWith(error, "option '--seed' needs a whole number from 0 to " +
                                   std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                                   notValue(value));
    // Kept as an optional, so that a seed of 0 is a seed like any other and differs from none
    // given.
    settings.reader.seed = seed;
    return true;
}

bool takeShare(double &share, const char *option, const std::string &value, std::string *error)
{
    // The parameter share hides the function of that name, hence the leading colons. The target
    // keeps its old value when the text is refused.
    const std::optional<double> taken = ::share(value);
    if (!taken)
        return failWith(error, std::string("option '") + option +
                                   "' needs a share of the commands from 0 to 1, such as 0.05" +
                                   notValue(value));
    share = *taken;
    return true;
}

bool takeFailRate(Settings &settings, const std::string &value, std::string *error)
{
    // Notes that the option was given, which the rate cannot tell: --fail-rate 0 leaves failRate
    // just as it is by default.
    settings.faultsGiven = true;
    return takeShare(settings.reader.faults.failRate, "--fail-rate", value, error);
}

bool takeSlowRate(Settings &settings, const std::string &value, std::string *error)
{
    settings.faultsGiven = true;
    return takeShare(settings.reader.faults.slowRate, "--slow-rate", value, error);
}

// Starts at 1 because ReplyFaults makes no command late when slow is 0. faultsGiven is not set
// here: --slow is refused without --slow-rate, which sets it.
bool takeSlow(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<long> ms = number(value, 1, kMaxReplyDelayMs);
    if (!ms)
        return failWith(error, "option '--slow' needs milliseconds from 1 to " +
                                   std::to_string(kMaxReplyDelayMs) + notValue(value));
    settings.reader.faults.slow = ReaderSim::Milliseconds(*ms);
    return true;
}

// With 3, the first three commands are treated as usual and the fourth is the first to go
// unanswered; with 0, none is answered. This counts and draws nothing, so it is not among the
// options that --seed can go with.
bool takeFailAfter(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<long> count = number(value, 0, kMaxCommands);
    if (!count)
        return failWith(error, "option '--fail-after' needs a number of commands from 0 to " +
                                   std::to_string(kMaxCommands) + notValue(value));
    settings.faultsGiven = true;
    settings.reader.faults.failAfter = static_cast<std::uint64_t>(*count);
    return true;
}

bool takeFailDevice(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<ReaderSim::Memory> memory = MemoryFile::memoryNamed(value);
    if (!memory)
        return failWith(error, "option '--fail-device' needs a memory, " + memoryNameList() +
                                   notValue(value));
    // A further --fail-device adds to the set, where most repeated options replace the earlier
    // value. Naming the same memory twice changes nothing.
    settings.reader.failingMemories.insert(*memory);
    return true;
}

// 0 is refused, as in the reader's options it means no pacing at all; leaving the option out is
// the way to ask for that.
bool takeBaud(Settings &settings, const std::string &value, std::string *error)
{
    const std::optional<long> baud = number(value, 1, kMaxBaud);
    if (!baud)
        return failWith(error, "option '--baud' needs a rate from 1 to " +
                                   std::to_string(kMaxBaud) + notValue(value));
    settings.reader.baud = static_cast<int>(*baud);
    return true;
}

bool takeMemoryFile(Settings &settings, const std::string &value, std::string *error)
{
    if (value.empty())
        return failWith(error, "option '--memory-file' needs a file name");
    settings.memoryFile = value;
    return true;
}

bool takeLink(Settings &settings, const std::string &value, std::string *error)
{
    // An empty linkPath stands for no link, so without this check --link= would be taken and then
    // do nothing.
    if (value.empty())
        return failWith(error, "option '--link' needs a path");
    settings.reader.linkPath = value;
    return true;
}

bool takeNoCard(Settings &settings, const std::string &, std::string *)
{
    settings.reader.cardInserted = false;
    return true;
}

// Silence is not among ReaderSim's own options: this flag changes nothing in settings.reader, and
// whoever runs the emulator has to act on it.
bool takeSilent(Settings &settings, const std::string &, std::string *)
{
    settings.silent = true;
    return true;
}

bool takeVerbose(Settings &settings, const std::string &, std::string *)
{
    settings.verbose = true;
    return true;
}

struct Option
{
    // Views a string literal in kOptions, so parse can keep it in a set after the argument's own
    // text is gone.
    std::string_view name;
    bool takesValue;
    Take take;
    // Help and version end the parse at once; the rest go on to the next argument.
    SimCommandLine::Action action = SimCommandLine::Action::Run;
};

// Fills the take column for help and version. parse returns the action of those rows before it
// would call take.
bool takeNothing(Settings &, const std::string &, std::string *)
{
    return true;
}

// Names are matched whole, so the order of the rows does not matter, --slow is not mistaken for
// --slow-rate, and shortened names are unknown.
const Option kOptions[] = {
    {"-h", false, takeNothing, SimCommandLine::Action::Help},
    {"--help", false, takeNothing, SimCommandLine::Action::Help},
    {"--version", false, takeNothing, SimCommandLine::Action::Version},
    {"--no-card", false, takeNoCard},
    {"--silent", false, takeSilent},
    {"--verbose", false, takeVerbose},
    {"--id", true, takeId},
    {"--reply-delay", true, takeReplyDelay},
    {"--reply-jitter", true, takeReplyJitter},
    {"--seed", true, takeSeed},
    {"--fail-rate", true, takeFailRate},
    {"--slow-rate", true, takeSlowRate},
    {"--slow", true, takeSlow},
    {"--fail-after", true, takeFailAfter},
    {"--fail-device", true, takeFailDevice},
    {"--baud", true, takeBaud},
    {"--memory-file", true, takeMemoryFile},
    {"--link", true, takeLink},
};

const Option *optionNamed(const std::string &name)
{
    for (const Option &option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// The options that only mean something with others.
bool checkCombinations(const std::set<std::string_view> &given, std::string *error)
{
    // A seed with nothing to draw is surely meant for a draw that was left out.
    if (given.count("--seed") && !given.count("--reply-jitter") && !given.count("--fail-rate") &&
        !given.count("--slow-rate"))
        return failWith(
            error, "option '--seed' goes with '--reply-jitter', '--fail-rate' or '--slow-rate'");
    // Without --slow the delay would stay 0, and ReplyFaults would then make no answer late
    // whatever the rate. What counts is that an option was given, not its value, so --slow-rate 0
    // needs --slow too.
    if (given.count("--slow-rate") && !given.count("--slow"))
        return failWith(error, "option '--slow-rate' goes with '--slow'");
    if (given.count("--slow") && !given.count("--slow-rate"))
        return failWith(error, "option '--slow' goes with '--slow-rate'");
    return true;
}

} // namespace

std::string SimCommandLine::helpText()
{
    // The default identification is read from a fresh Options and follows it by itself. The option
    // names and the memory names are written out here and must be changed by hand along with
    // kOptions and MemoryFile.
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
           "  --fail-rate P       leave this share of commands unanswered, P from 0 to 1\n"
           "                      (0.01: one in a hundred), as a reader that fails now and\n"
           "                      then; such a command is not carried out either\n"
           "  --slow-rate P       answer this share of the other commands late, by --slow\n"
           "  --slow MS           how many milliseconds later those answers go out\n"
           "  --fail-after N      answer no command after the first N, as a reader that\n"
           "                      overheats; what comes is still taken in and logged\n"
           "  --seed N            with --reply-jitter, --fail-rate or --slow-rate: draw the\n"
           "                      same delays and faults in every run\n"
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
           "  --version           show the version\n"
           "\n"
           "With --fail-rate, --slow-rate or --fail-after, the commands not answered or\n"
           "answered late are marked in the --verbose log and counted on stderr at exit.\n";
}

// Stops at the first argument that settles the outcome, so --help before an unknown option shows
// the help, and after it gives the error. settings_ is not reset here: a second call would add to
// what the first one took.
SimCommandLine::Action SimCommandLine::parse(const std::vector<std::string> &arguments,
                                             std::string *error)
{
    std::set<std::string_view> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only names with two dashes are split, and at the first equals sign: --id=A=B gives the
        // value A=B, while -h=1 stays whole and is unknown. An empty value as in --id= still
        // counts as given, so the next argument is not used for it.
        if (const std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const Option *option = optionNamed(name);
        if (!option) {
            if (value)
                failWith(error, "option '" + name + "' takes no value");
            else if (name.rfind('-', 0) == 0)
                failWith(error, "unknown option '" + name + "'");
            else
                failWith(error, "unexpected argument '" + name + "'");
            return Action::Error;
        }
        if (option->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                failWith(error, "option '" + name + "' needs a value");
                return Action::Error;
            }
            // The next argument is taken as it stands, even with a leading dash: --id --verbose
            // sets the identification to --verbose. Moving i on keeps it from being read as an
            // option as well.
            value = arguments[++i];
        } else if (!option->takesValue && value) {
            failWith(error, "option '" + name + "' takes no value");
            return Action::Error;
        }
        // Comes before checkCombinations, so --seed 5 --help shows the help although the seed has
        // nothing to go with.
        if (option->action != Action::Run)
            return option->action;
        if (!option->take(settings_, value.value_or(std::string()), error))
            return Action::Error;
        given.insert(option->name);
    }
    // Checked after the last argument, so that options that go together may come in either order.
    return checkCombinations(given, error) ? Action::Run : Action::Error;
}
