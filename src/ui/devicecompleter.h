#pragma once

#include <QCompleter>

class QFileSystemModel;

// Completes a device path as it is typed from the file system as it is at that moment (the
// serial devices under /dev, /dev/serial/by-id, /dev/pts, and any folder and file), with Qt's
// file-system model: it lists a folder when the path reaches it. Enter while
// its list is up and nothing in it is chosen takes the path as typed, as it would without the
// list.
class DeviceCompleter : public QCompleter
{
    Q_OBJECT

public:
    explicit DeviceCompleter(QObject *parent = nullptr);

    static const QString kName;

    QStringList splitPath(const QString &path) const override;

signals:
    // Enter came while the list was up with no entry chosen.
    void typedPathTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFileSystemModel *files_;
};
