#include "standardstreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kNullDevice = "/dev/null";
const QString kClosed = QStringLiteral("it was closed when the program started");

// Whether the descriptor was closed; if so it is open on /dev/null now.
bool holdIfClosed(int descriptor, int mode)
{
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int held = ::open(kNullDevice, mode);
    if (held >= 0 && held != descriptor) {
        ::dup2(held, descriptor);
        ::close(held);
    }
    return true;
}

} // namespace

StandardStreams::StandardStreams()
    : closed_(holdClosedStreams()), out_(STDOUT_FILENO, DescriptorDevice::Ownership::Borrowed),
      err_(STDERR_FILENO, DescriptorDevice::Ownership::Borrowed)
{
    if (closed_.out)
        out_.refuseWrites(kClosed);
    if (closed_.err)
        err_.refuseWrites(kClosed);
    // A write into a pipe whose reader has gone fails with EPIPE, and the writer reports it.
    std::signal(SIGPIPE, SIG_IGN);
    // So does a write past the size limit on files (ulimit -f), with EFBIG, rather than kill the
    // program and leave the temporary file of a save beside its target.
    std::signal(SIGXFSZ, SIG_IGN);
}

StandardStreams::Closed StandardStreams::holdClosedStreams()
{
    // In the order of the numbers, so that each one held lands on its own number.
    // The program never reads its input; a closed one only must not be taken by anything else.
    static_cast<void>(holdIfClosed(STDIN_FILENO, O_RDONLY));
    Closed closed;
    closed.out = holdIfClosed(STDOUT_FILENO, O_WRONLY);
    closed.err = holdIfClosed(STDERR_FILENO, O_WRONLY);
    return closed;
}
