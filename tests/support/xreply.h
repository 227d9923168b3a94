#pragma once

#include <cstdlib>
#include <memory>

// An xcb reply (or error), which the caller frees with free().
struct FreeXReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using XReply = std::unique_ptr<T, FreeXReply>;
