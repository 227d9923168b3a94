#include "lineopencount.h"

#include "readersim.h"

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

int openCountInProcess(const ReaderSim &sim)
{
    const std::string path = sim.ptyPath();
    if (path.empty())
        return 0;
    // Once the line is closed the device node is gone, and a descriptor still open on it names
    // it so.
    const std::string gone = path + " (deleted)";
    int count = 0;
    // While the emulator is inspected its own descriptor stays open, so no descriptor of the
    // program can take its number during the scan.
    sim.inspectLine([&](int own) {
        DIR *fds = ::opendir("/proc/self/fd");
        if (!fds)
            return;
        while (const dirent *entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = std::atoi(entry->d_name);
            if (fd == own || fd == ::dirfd(fds))
                continue;
            std::string target(gone.size() + 1, '\0');
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
            if (length < 0)
                continue;
            target.resize(static_cast<std::size_t>(length));
            if (target == path || target == gone)
                ++count;
        }
        ::closedir(fds);
    });
    return count;
}
