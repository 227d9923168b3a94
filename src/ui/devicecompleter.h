#pragma once

#include <QCompleter>

class DeviceEntries;
class QFileSystemModel;
class QLineEdit;

// Completes a device path as it is typed from the file system as it is at that moment (the
// serial devices under /dev, /dev/serial/by-id, /dev/pts, and any folder), with Qt's file-system
// model: it lists a folder when the path reaches it, and offers only folders and character
// devices, in natural order. Enter while its list is up and nothing in it is chosen takes the
// path as typed, as it would without the list. Escape closes the list, and it stays closed until
// the operator types again.
class DeviceCompleter : public QCompleter
{
    Q_OBJECT

public:
    explicit DeviceCompleter(QObject *parent = nullptr);

    static const QString kName;

    // Completes what is typed into edit.
    void attachTo(QLineEdit *edit);

    QStringList splitPath(const QString &path) const override;
    QString pathFromIndex(const QModelIndex &index) const override;

signals:
    // Enter came while the list was up with no entry chosen.
    void typedPathTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void folderLoaded(const QString &folder);

    QFileSystemModel *files_;
    DeviceEntries *entries_;
    // The operator typed since the list was last closed: a folder read meanwhile may bring it up.
    bool wanted_ = false;
};
