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

    // What the options set.
    struct Settings
    {
        ReaderSim::Options reader;
        bool silent = false;
        bool verbose = false;
        // Empty: the memories start blank and are not kept.
        std::string memoryFile;
        // One of the options that make commands go wrong was given: what they did is told at
        // the end.
        bool faultsGiven = false;
    };

    // The arguments after the program's name. Action::Error, with the reason in error, for
    // arguments that are not the program's.
    Action parse(const std::vector<std::string> &arguments, std::string *error = nullptr);

    const ReaderSim::Options &readerOptions() const { return settings_.reader; }
    bool silent() const { return settings_.silent; }
    bool verbose() const { return settings_.verbose; }
    const std::string &memoryFile() const { return settings_.memoryFile; }
    bool faultsGiven() const { return settings_.faultsGiven; }

    static std::string helpText();

private:
    Settings settings_;
};
