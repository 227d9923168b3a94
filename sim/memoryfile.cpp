#include "memoryfile.h"

#include "readablebytes.h"
#include "simerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "zem-reader-sim memory 1";
constexpr char kComment = '#';
constexpr int kAddressDigits = 4;
constexpr int kHexPerByte = 2;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
// Far larger than any memory file, even with comments: anything bigger is not one.
constexpr long kMaxFileSize = 1L << 20;
constexpr std::size_t kQuotedLength = 40;
constexpr char kTemporarySuffix[] = ".XXXXXX";
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr mode_t kPermissionBits = S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;
// An attempt is lost only when the file was replaced between a look at it and taking it, as
// another emulator's save does; that cannot go on for long.
constexpr int kTakeAttempts = 100;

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

// A line from the file, short and with its bytes shown the way the command log shows them, for
// an error message.
std::string quoted(const std::string &line)
{
    std::string shown = readableBytes(line.substr(0, kQuotedLength));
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

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// What a file that is not a regular one is, for a message.
const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A call that a signal interrupts is not made again: the emulator's only signals are its stop
// signals, and a stop must not wait on a file system that is slow to answer. What it was doing
// fails, with errno EINTR.
bool writeWhole(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The whole file, or false with errno set; a file too large to be a memory file stops early.
bool readWhole(int fd, std::string &text)
{
    char buffer[BUFSIZ];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0 || static_cast<long>(text.size()) > kMaxFileSize)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

mode_t newFileMode()
{
    // Only the emulator's main thread runs while the file is taken, so the umask can be read
    // the only way there is: by setting it and putting it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return kNewFileMode & ~mask;
}

MemoryFile::Contents contentsOf(const ReaderSim &sim)
{
    MemoryFile::Contents contents;
    for (const Section &section : kSections)
        contents[index(section.memory)] = sim.memory(section.memory);
    return contents;
}

} // namespace

MemoryFile::MemoryFile(std::string path) : path_(std::move(path)), target_(path_) {}

MemoryFile::~MemoryFile()
{
    closeFd(fd_);
}

std::vector<std::string> MemoryFile::memoryNames()
{
    std::vector<std::string> names;
    for (const Section &section : kSections)
        names.emplace_back(section.name);
    return names;
}

std::optional<ReaderSim::Memory> MemoryFile::memoryNamed(const std::string &name)
{
    for (const Section &section : kSections) {
        if (name == section.name)
            return section.memory;
    }
    return std::nullopt;
}

std::string MemoryFile::format(const Contents &contents)
{
    std::string text = std::string(kMagic) + "\n";
    for (const Section &section : kSections) {
        const std::vector<std::uint8_t> &memory = contents[index(section.memory)];
        text += std::string(section.name) + " " + std::to_string(memory.size()) + "\n";
        for (std::size_t address = 0; address < memory.size(); address += kBytesPerLine) {
            text += addressText(address) + " ";
            for (std::size_t i = address; i < address + kBytesPerLine && i < memory.size(); ++i)
                text += hexByte(memory[i]);
            text += "\n";
        }
    }
    return text;
}

bool MemoryFile::parse(const std::string &text, Contents &contents, std::string *error)
{
    Lines lines(text);
    std::string line;
    auto fail = [&](const std::string &why) {
        return failWith(error, "line " + std::to_string(lines.number()) + ": " + why);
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

bool MemoryFile::open(ReaderSim &sim, std::string *error)
{
    closeFd(fd_);
    target_ = path_;
    struct stat link = {};
    if (::lstat(path_.c_str(), &link) != 0 && errno != ENOENT)
        return failWith(error, systemError("cannot read", path_));
    if (S_ISLNK(link.st_mode)) {
        // Saved through the link, so that the link stays and its target gets the content.
        char *resolved = ::realpath(path_.c_str(), nullptr);
        if (!resolved)
            return failWith(error, errno == ENOENT ? "memory file " + path_ +
                                                         " is a link to a file that is not there"
                                                   : systemError("cannot read", path_));
        target_ = resolved;
        std::free(resolved);
    }

    // The file can be replaced between a look at it and taking it, by another emulator's save
    // among others: then look again.
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        Take taken = takeExisting(sim, error);
        if (taken == Take::Missing)
            taken = create(sim, error);
        if (taken == Take::Taken)
            return true;
        if (taken == Take::Failed)
            return false;
    }
    return failWith(error,
                    "memory file " + path_ + " keeps being replaced while the emulator starts");
}

MemoryFile::Take MemoryFile::takeExisting(ReaderSim &sim, std::string *error)
{
    int fd = -1;
    auto fail = [&](std::string why) {
        closeFd(fd);
        failWith(error, std::move(why));
        return Take::Failed;
    };
    struct stat before = {};
    if (::stat(target_.c_str(), &before) != 0)
        return errno == ENOENT ? Take::Missing : fail(systemError("cannot read", path_));
    // Looked at before it is opened: opening a device can do things, and a FIFO would wait.
    if (!S_ISREG(before.st_mode))
        return fail("cannot read memory file " + path_ + ": it is " + kindOf(before.st_mode) +
                    ", not a regular file");
    // A file with no write permission at all was made read-only on purpose; root, whom the
    // permissions do not stop, would otherwise replace it.
    if ((before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return fail("cannot write memory file " + path_ +
                    ": it is read-only (give it write permission to use it)");
    fd = ::open(target_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Take::Retry;
        return fail(
            systemError(errno == EACCES || errno == EROFS ? "cannot write" : "cannot read", path_));
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0)
        return fail(systemError("cannot read", path_));
    if (!S_ISREG(opened.st_mode))
        return fail("cannot read memory file " + path_ + ": it is " + kindOf(opened.st_mode) +
                    ", not a regular file");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail("memory file " + path_ +
                        " is in use by another emulator (only one may use it at a time)");
        return fail(systemError("cannot lock", path_));
    }
    // Locked, but perhaps a file that a save of the emulator holding the lock had just put
    // aside: only the file now in place counts.
    struct stat now = {};
    if (::stat(target_.c_str(), &now) != 0 || !sameFile(now, opened)) {
        closeFd(fd);
        return Take::Retry;
    }

    std::string text;
    if (!readWhole(fd, text))
        return fail(systemError("cannot read", path_));
    if (static_cast<long>(text.size()) > kMaxFileSize)
        return fail("memory file " + path_ + " is damaged: far too large (left as it is)");
    Contents contents;
    std::string why;
    if (!parse(text, contents, &why))
        return fail("memory file " + path_ + " is damaged: " + why + " (left as it is)");

    // Every save makes a file in the folder; better to learn now that it cannot.
    std::string probe;
    const int probeFd = writeBeside(std::string(), &opened, probe, &why);
    if (probeFd < 0)
        return fail(why);
    ::unlink(probe.c_str());
    ::close(probeFd);

    for (const Section &section : kSections)
        sim.setMemory(section.memory, contents[index(section.memory)]);
    fd_ = fd;
    return Take::Taken;
}

MemoryFile::Take MemoryFile::create(const ReaderSim &sim, std::string *error)
{
    std::string temporary;
    int fd = writeBeside(format(contentsOf(sim)), nullptr, temporary, error);
    if (fd < 0)
        return Take::Failed;
    // Locked before anyone can find it under its name, and put in place with a link rather
    // than a rename, so that a file another emulator made in the meantime is not replaced.
    bool placed = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (placed) {
        placed = ::link(temporary.c_str(), target_.c_str()) == 0;
        if (!placed && (errno == EPERM || errno == EOPNOTSUPP)) // a file system without links
            placed = ::rename(temporary.c_str(), target_.c_str()) == 0;
    }
    const int placeError = errno;
    ::unlink(temporary.c_str());
    if (!placed) {
        closeFd(fd);
        if (placeError == EEXIST)
            return Take::Retry;
        errno = placeError;
        failWith(error, systemError("cannot write", path_));
        return Take::Failed;
    }
    fd_ = fd;
    return Take::Taken;
}

int MemoryFile::writeBeside(const std::string &text, const struct stat *keep,
                            std::string &temporary, std::string *error) const
{
    // A name of its own, so that nothing else beside the file is ever touched.
    std::string name = target_ + kTemporarySuffix;
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        failWith(error, systemError("cannot write", path_) + " (cannot make a file in " +
                            folderOf(target_) + ")");
        return -1;
    }
    const mode_t mode = keep ? keep->st_mode & kPermissionBits : newFileMode();
    const bool ownerKept =
        !keep || ::geteuid() != 0 || ::fchown(fd, keep->st_uid, keep->st_gid) == 0;
    if (!ownerKept || ::fchmod(fd, mode) != 0 || !writeWhole(fd, text) || ::fsync(fd) != 0) {
        failWith(error, systemError("cannot write", path_));
        ::unlink(name.c_str());
        ::close(fd);
        return -1;
    }
    temporary = name;
    return fd;
}

bool MemoryFile::save(const ReaderSim &sim, std::string *error)
{
    struct stat current = {};
    if (fd_ < 0 || ::fstat(fd_, &current) != 0)
        return failWith(error, "memory file " + path_ + " is not open");
    std::string temporary;
    int fd = writeBeside(format(contentsOf(sim)), &current, temporary, error);
    if (fd < 0)
        return false;
    // The lock goes with the file in place: taken on the new one before it is put there, let go
    // of on the old one after, so that a second emulator never finds the file unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temporary.c_str(), target_.c_str()) != 0) {
        const std::string why = systemError("cannot write", path_);
        ::unlink(temporary.c_str());
        ::close(fd);
        return failWith(error, why);
    }
    closeFd(fd_);
    fd_ = fd;
    return true;
}
