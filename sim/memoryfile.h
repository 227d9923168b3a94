#pragma once

#include "readersim.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// The three memories of an emulated reader kept in a text file, so that a card holds its content
// from one run of the emulator to the next.
//
// The file is plain text, one item per line ('#' starts a comment line; blank lines are skipped):
//
//   zem-reader-sim memory 1
//   card8 256
//   0000 FFFF...FF        32 bytes as 64 hex digits, after the decimal address of the first
//   0032 FFFF...FF
//   ...
//   card16 8192
//   0000 ...
//   eprom 1024
//   0000 ...
//
// The memories come in this order, each with its size and every one of its lines. Anything else
// is a damaged file, which is never overwritten.
//
// A save writes the whole file anew in this format (comments and blank lines are not kept) to a
// file of its own beside it and renames that over the old one, so that an emulator stopped at
// any moment leaves the old content or the new, whole. While an emulator has the file open it
// holds an advisory lock on it, so that a second emulator on the same file is refused.
class MemoryFile
{
public:
    using Contents = std::array<std::vector<std::uint8_t>, kSimMemoryCount>;

    static constexpr std::size_t kBytesPerLine = 32;

    explicit MemoryFile(std::string path);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    const std::string &path() const { return path_; }

    // Takes the file for this emulator and loads it into the reader's memories; a missing file
    // is made at once with the reader's memories as they are. Everything a save needs is checked
    // here: a regular file (a link is followed to its target), with write permission, in a folder
    // where files can be made, and no other emulator using it. False, with the reason in error,
    // when the file cannot be used; a damaged one is left as it is.
    bool open(ReaderSim &sim, std::string *error = nullptr);
    // Puts the reader's memories in the file, keeping its mode (and, for root, its owner).
    // False, with the reason in error, when it could not: the file then keeps its old content.
    bool save(const ReaderSim &sim, std::string *error = nullptr);

    // The memories by the names the file gives them, card8, card16 and eprom, in that order;
    // the emulator's options name them alike.
    static std::vector<std::string> memoryNames();
    static std::optional<ReaderSim::Memory> memoryNamed(const std::string &name);

    static std::string format(const Contents &contents);
    // False, with the line at fault in error, when the text is not a complete memory file.
    static bool parse(const std::string &text, Contents &contents, std::string *error = nullptr);

private:
    enum class Take { Taken, Failed, Retry, Missing };

    // Failed, with the reason in error; the other outcomes leave error as it is.
    Take takeExisting(ReaderSim &sim, std::string *error);
    Take create(const ReaderSim &sim, std::string *error);
    // A new file beside the target holding text, with the mode (and for root the owner) of
    // keep, or of a newly made file when keep is null; -1 with the reason in error.
    int writeBeside(const std::string &text, const struct stat *keep, std::string &temporary,
                    std::string *error) const;

    std::string path_;
    // The file to write: path_, or where it leads when it is a link.
    std::string target_;
    // The file in place, open and locked for as long as this emulator has it.
    int fd_ = -1;
};
