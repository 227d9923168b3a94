#include "lockfilecost.h"

#include "moment.h"
#include "portlockfiles.h"

#include <QFileInfo>
#include <QLockFile>
#include <QString>

namespace {
// Where QSerialPort keeps its lock files on Linux.
const QString kLockDirectory = QStringLiteral("/var/lock");
} // namespace

std::optional<double> LockFileCost::measureMs()
{
    // A name of the bench's own, so that it never stands in the way of a port's lock.
    const QString path = kLockDirectory + QStringLiteral("/LCK..zem-bench-check");
    const Moment before = Moment::now();
    bool locked = false;
    {
        QLockFile lock(path);
        locked = lock.tryLock();
    }
    const Moment after = Moment::now();
    if (!locked)
        return std::nullopt;
    return after.wallMsSince(before);
}

std::optional<double> LockFileCost::lookMs(const QString &device)
{
    // As the open looks: at the device its links lead to.
    const QString path = QFileInfo(device).canonicalFilePath();
    const Moment before = Moment::now();
    const PortLockFiles::Finding lock = PortLockFiles::look(path);
    const std::optional<pid_t> session = PortLockFiles::otherSessionOn(path);
    const Moment after = Moment::now();
    if (lock.verdict != PortLockFiles::Finding::Verdict::Free || session)
        return std::nullopt;
    return after.wallMsSince(before);
}
