#pragma once

#include "commport.h"

#include <QMap>
#include <QString>
#include <optional>

// The device the user chose for each port, remembered from one start to the next in an INI file
// of the user's own ($XDG_CONFIG_HOME/zem-cardtest/zem-cardtest.ini). A file that cannot be read
// or makes no sense counts as nothing chosen: it never stops the program from starting.
class PortChoices
{
public:
    // The user's own file.
    PortChoices();
    explicit PortChoices(const QString &fileName);

    static QString userFileName();
    QString fileName() const { return fileName_; }

    // The device chosen for the port, if one is.
    std::optional<QString> chosen(CommPort port) const;
    // The chosen device, else the port's default.
    QString deviceFor(CommPort port) const;

    // Both false, with error(), when the file could not be written; the choice still holds
    // for this run.
    bool remember(CommPort port, const QString &device);
    // Back to the default. Only what the user chose is kept: with nothing chosen for any port
    // there is no file, and forgetting what was never chosen writes nothing at all.
    bool forget(CommPort port);
    QString error() const { return error_; }

private:
    void load();
    bool save();

    QString fileName_;
    QMap<CommPort, QString> chosen_;
    QString error_;
};
