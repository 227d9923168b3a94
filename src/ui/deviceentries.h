#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class QFileSystemModel;

// The entries of a file-system model that can be a serial line or lead to one: folders and
// character devices (links to them included), without the two that never are (the terminal
// multiplexer "ptmx" and "tty", the process's own terminal), in natural order: ttyS2 before
// ttyS10.
class DeviceEntries : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DeviceEntries(QFileSystemModel *files, QObject *parent = nullptr);

    // Whether the path, its links followed, is a folder or a character device worth offering.
    static bool offered(const QString &path);
    // Whether one name comes before the other: runs of digits by their value, the rest by
    // character.
    static bool namedBefore(const QString &one, const QString &other);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QFileSystemModel *files_;
};
