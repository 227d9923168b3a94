#include "portchoices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kFolder = QStringLiteral("zem-cardtest");
const QString kFile = QStringLiteral("zem-cardtest.ini");
const QString kGroup = QStringLiteral("Devices");

// A few lines are all the file ever holds: anything far bigger is not ours, and reading it would
// only hold up the start.
constexpr qint64 kLargestFile = 64 * 1024;

QString keyFor(CommPort port)
{
    return QStringLiteral("%1/CommPort%2").arg(kGroup).arg(CommPorts::number(port));
}

} // namespace

PortChoices::PortChoices() : PortChoices(userFileName()) {}

PortChoices::PortChoices(const QString &fileName) : fileName_(fileName)
{
    load();
}

QString PortChoices::userFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + kFolder + QLatin1Char('/') + kFile;
}

std::optional<QString> PortChoices::chosen(CommPort port) const
{
    const auto found = chosen_.constFind(port);
    if (found == chosen_.constEnd())
        return std::nullopt;
    return *found;
}

QString PortChoices::deviceFor(CommPort port) const
{
    return chosen(port).value_or(CommPorts::defaultDevice(port));
}

bool PortChoices::remember(CommPort port, const QString &device)
{
    chosen_.insert(port, device);
    return save();
}

bool PortChoices::forget(CommPort port)
{
    // Nothing was kept for the port: there is nothing to write, not even the folder.
    if (!chosen_.remove(port))
        return true;
    return save();
}

void PortChoices::load()
{
    // Only a plain file of a sensible size is read: a FIFO or a device there would block the
    // start, and a directory is nothing to read.
    const QFileInfo info(fileName_);
    if (!info.exists() || !info.isFile() || !info.isReadable() || info.size() > kLargestFile)
        return;
    const QSettings settings(fileName_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return;
    for (const CommPort port : CommPorts::kAll) {
        const QVariant value = settings.value(keyFor(port));
        // Only a single line of text can be a device; anything else is junk and is left out.
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString device = value.toString();
        if (!device.isEmpty() && !device.contains(QLatin1Char('\n')))
            chosen_.insert(port, device);
    }
}

bool PortChoices::save()
{
    error_.clear();
    const QFileInfo info(fileName_);
    if (info.exists() && !info.isFile()) {
        error_ = QStringLiteral("%1 is not a file.").arg(fileName_);
        return false;
    }
    // With nothing chosen there is nothing to keep: no file at all is what says so.
    if (chosen_.isEmpty()) {
        if (info.exists() && !QFile::remove(fileName_)) {
            error_ = QStringLiteral("%1 cannot be removed.").arg(fileName_);
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        error_ = QStringLiteral("The folder %1 cannot be made.").arg(info.absolutePath());
        return false;
    }
    QSettings settings(fileName_, QSettings::IniFormat);
    // Written afresh from what is chosen now: junk in the file goes with it.
    settings.clear();
    for (const CommPort port : CommPorts::kAll) {
        if (const std::optional<QString> device = chosen(port))
            settings.setValue(keyFor(port), *device);
    }
    settings.sync();
    // A format error here is the junk that was read before the file was written over.
    if (settings.status() == QSettings::AccessError) {
        error_ = QStringLiteral("%1 cannot be written.").arg(fileName_);
        return false;
    }
    return true;
}
