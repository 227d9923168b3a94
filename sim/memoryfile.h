#pragma once

#include "readersim.h"

#include <array>
#include <cstdint>
#include <string>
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
class MemoryFile
{
public:
    using Contents = std::array<std::vector<std::uint8_t>, 3>;

    enum class Load {
        Loaded,  // the reader's memories now hold the file's content
        Missing, // no such file: the memories are left as they are
        Failed,  // unreadable or damaged: the memories are left as they are, and error says why
    };

    static constexpr std::size_t kBytesPerLine = 32;

    explicit MemoryFile(std::string path);

    const std::string &path() const { return path_; }

    Load load(ReaderSim &sim, std::string *error = nullptr) const;
    // Writes a new file beside the old one and then puts it in its place, so that an emulator
    // stopped half-way leaves the old content rather than half a file.
    bool save(const ReaderSim &sim, std::string *error = nullptr) const;

    static std::string format(const Contents &contents);
    // False, with the line at fault in error, when the text is not a complete memory file.
    static bool parse(const std::string &text, Contents &contents, std::string &error);

private:
    std::string path_;
};
