#include "memoryfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "zem-reader-sim memory 1";
constexpr char kComment = '#';
constexpr int kAddressDigits = 4;
constexpr int kHexPerByte = 2;
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
// Far larger than any memory file, even with comments: anything bigger is not one.
constexpr long kMaxFileSize = 1L << 20;
constexpr std::size_t kQuotedLength = 40;

struct Section
{
    ReaderSim::Memory memory;
    const char *name;
    std::size_t size;
};

constexpr Section kSections[] = {
    {ReaderSim::Memory::Card8, "card8", ReaderSim::kCard8Size},
    {ReaderSim::Memory::Card16, "card16", ReaderSim::kCard16Size},
    {ReaderSim::Memory::IntEprom, "eprom", ReaderSim::kIntEpromSize},
};

std::size_t index(ReaderSim::Memory memory)
{
    return static_cast<std::size_t>(memory);
}

std::string addressText(std::size_t address)
{
    std::string digits = std::to_string(address);
    if (digits.size() < kAddressDigits)
        digits.insert(0, kAddressDigits - digits.size(), '0');
    return digits;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + kDecimal;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + kDecimal;
    return -1;
}

// A line from the file, short and with its control characters shown, for an error message.
std::string quoted(const std::string &line)
{
    std::string shown;
    for (const char c : line.substr(0, kQuotedLength))
        shown += (static_cast<unsigned char>(c) < ' ' || c == '\x7F') ? '?' : c;
    if (line.size() > kQuotedLength)
        shown += "...";
    return "\"" + shown + "\"";
}

// The lines that carry content, each with its number in the file.
class Lines
{
public:
    explicit Lines(const std::string &text) : in_(text) {}

    bool next(std::string &line)
    {
        while (std::getline(in_, line)) {
            ++number_;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] != kComment)
                return true;
        }
        return false;
    }
    int number() const { return number_; }

private:
    std::istringstream in_;
    int number_ = 0;
};

bool parseData(const std::string &line, std::uint8_t *out)
{
    const std::size_t hexLength = MemoryFile::kBytesPerLine * kHexPerByte;
    if (line.size() != hexLength)
        return false;
    for (std::size_t i = 0; i < MemoryFile::kBytesPerLine; ++i) {
        const int high = hexValue(line[kHexPerByte * i]);
        const int low = hexValue(line[kHexPerByte * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(high * kHexadecimal + low);
    }
    return true;
}

std::string systemError(const std::string &what, const std::string &path)
{
    return what + " memory file " + path + ": " + std::strerror(errno);
}

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

MemoryFile::MemoryFile(std::string path) : path_(std::move(path)) {}

std::string MemoryFile::format(const Contents &contents)
{
    std::string text = std::string(kMagic) + "\n";
    for (const Section &section : kSections) {
        const std::vector<std::uint8_t> &memory = contents[index(section.memory)];
        text += std::string(section.name) + " " + std::to_string(memory.size()) + "\n";
        for (std::size_t address = 0; address < memory.size(); address += kBytesPerLine) {
            text += addressText(address) + " ";
            for (std::size_t i = address; i < address + kBytesPerLine && i < memory.size(); ++i) {
                text += kHexDigits[memory[i] >> kNibbleBits];
                text += kHexDigits[memory[i] & kNibbleMask];
            }
            text += "\n";
        }
    }
    return text;
}

bool MemoryFile::parse(const std::string &text, Contents &contents, std::string &error)
{
    Lines lines(text);
    std::string line;
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(lines.number()) + ": " + why;
        return false;
    };
    if (!lines.next(line))
        return fail("no content, expected \"" + std::string(kMagic) + "\"");
    if (line != kMagic)
        return fail("not a memory file: expected \"" + std::string(kMagic) + "\", found " +
                    quoted(line));

    Contents parsed;
    for (const Section &section : kSections) {
        const std::string header = std::string(section.name) + " " + std::to_string(section.size);
        if (!lines.next(line))
            return fail("the file ends before \"" + header + "\"");
        const std::string prefix = std::string(section.name) + " ";
        if (line.compare(0, prefix.size(), prefix) == 0 && line != header)
            return fail("wrong size: " + std::string(section.name) + " holds " +
                        std::to_string(section.size) + " bytes, the file says " +
                        quoted(line.substr(prefix.size())));
        if (line != header)
            return fail("expected \"" + header + "\", found " + quoted(line));

        std::vector<std::uint8_t> &memory = parsed[index(section.memory)];
        memory.resize(section.size);
        for (std::size_t address = 0; address < section.size; address += kBytesPerLine) {
            const std::string expected = addressText(address) + " ";
            if (!lines.next(line))
                return fail("the file ends inside " + std::string(section.name) +
                            ", before address " + addressText(address));
            if (line.compare(0, expected.size(), expected) != 0)
                return fail("expected the line for address " + addressText(address) + " of " +
                            section.name + ", found " + quoted(line));
            if (!parseData(line.substr(expected.size()), &memory[address]))
                return fail("expected " + std::to_string(kBytesPerLine * kHexPerByte) +
                            " hex digits after the address, found " + quoted(line));
        }
    }
    if (lines.next(line))
        return fail("unexpected text after the last memory: " + quoted(line));
    contents = std::move(parsed);
    return true;
}

MemoryFile::Load MemoryFile::load(ReaderSim &sim, std::string *error) const
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return Load::Failed;
    };
    const File file(std::fopen(path_.c_str(), "rb"));
    if (!file) {
        if (errno == ENOENT)
            return Load::Missing;
        return fail(systemError("cannot read", path_));
    }
    std::string text;
    char buffer[BUFSIZ];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        if (static_cast<long>(text.size()) > kMaxFileSize)
            return fail("memory file " + path_ + " is damaged: far too large (left as it is)");
    }
    if (std::ferror(file.get()))
        return fail(systemError("cannot read", path_));

    Contents contents;
    std::string why;
    if (!parse(text, contents, why))
        return fail("memory file " + path_ + " is damaged: " + why + " (left as it is)");
    for (const Section &section : kSections)
        sim.setMemory(section.memory, contents[index(section.memory)]);
    return Load::Loaded;
}

bool MemoryFile::save(const ReaderSim &sim, std::string *error) const
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    Contents contents;
    for (const Section &section : kSections)
        contents[index(section.memory)] = sim.memory(section.memory);
    const std::string text = format(contents);

    const std::string fresh = path_ + ".new";
    File file(std::fopen(fresh.c_str(), "wb"));
    if (!file)
        return fail(systemError("cannot write", path_));
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        const std::string why = systemError("cannot write", path_);
        ::unlink(fresh.c_str());
        return fail(why);
    }
    if (std::rename(fresh.c_str(), path_.c_str()) != 0) {
        const std::string why = systemError("cannot write", path_);
        ::unlink(fresh.c_str());
        return fail(why);
    }
    return true;
}
