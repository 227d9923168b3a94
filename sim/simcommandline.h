#pragma once

#include "readersim.h"

#include <string>
#include <vector>

// The emulator program's options. With none given it is a reader with a card inserted that
// answers at once and keeps nothing between runs.
class SimCommandLine
{
public:
    enum class Action { Run, Help, Version, Error };

    // The arguments after the program's name.
    Action parse(const std::vector<std::string> &arguments);

    const ReaderSim::Options &readerOptions() const { return options_; }
    bool silent() const { return silent_; }
    bool verbose() const { return verbose_; }
    // Empty: the memories start blank and are not kept.
    const std::string &memoryFile() const { return memoryFile_; }

    const std::string &errorText() const { return error_; }
    static std::string helpText();

private:
    Action fail(std::string error);

    ReaderSim::Options options_;
    bool silent_ = false;
    bool verbose_ = false;
    std::string memoryFile_;
    std::string error_;
};
