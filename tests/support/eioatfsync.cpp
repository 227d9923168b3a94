// Preloaded into the program under test: every fsync() fails with EIO, as on a disk whose
// writes were lost on the way (a pulled USB stick, a failing sector). The bytes written before
// it went to the page cache only; the program is to keep the old file and say why.

#include <cerrno>

extern "C" int fsync(int)
{
    errno = EIO;
    return -1;
}
