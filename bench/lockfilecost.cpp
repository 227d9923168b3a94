#include "lockfilecost.h"

#include "moment.h"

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
