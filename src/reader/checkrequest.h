#pragma once

#include "commandset.h"
#include "commport.h"
#include "operationrequest.h"

#include <optional>

// What a check of the reader is asked to cover, as the command line gave it, checked: a scratch
// area fits every memory it is to be written in.
struct CheckRequest
{
    static constexpr int kDefaultScratchLength = 16;

    // Addresses the check may write to, and puts back as they were.
    struct Scratch
    {
        int from = CommandSet::kLowestAddress;
        int length = kDefaultScratchLength;
    };

    CommPort port = OperationRequest::kDefaultPort;
    // A card that is not inserted fails the check instead of leaving its checks out.
    bool requireCard = false;
    // None: the check writes nothing at all.
    std::optional<Scratch> scratch;
    // The one memory the scratch check is limited to; none: every memory.
    std::optional<CommandSet::Device> scratchDevice;
};
