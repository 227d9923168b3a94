// Preloaded into the program under test: its first fsync() does its work and then raises, at the
// program itself, the signal ZEM_TEST_SIGNAL_AT_FSYNC names. The file is then whole and on the
// disk, and has yet to take its name: a stop that comes after the last byte is written, every
// time, with no hook in the program.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int descriptor)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    static std::atomic<bool> raised{false};
    const int result = real(descriptor);
    if (!raised.exchange(true)) {
        if (const char *number = std::getenv("ZEM_TEST_SIGNAL_AT_FSYNC"))
            std::raise(std::atoi(number));
    }
    return result;
}
