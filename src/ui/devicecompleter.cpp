#include "devicecompleter.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QWidget>

const QString DeviceCompleter::kName = QStringLiteral("deviceCompleter");

DeviceCompleter::DeviceCompleter(QObject *parent) : QCompleter(parent)
{
    setObjectName(kName);
    files_ = new QFileSystemModel(this);
    QFileSystemModel *files = files_;
    // Devices are system files, and by-id names are links that stay links. The model watches
    // the folders it has read, as it must to read them at all (with DontWatchForChanges this
    // Qt reads none), but only for as long as the dialog that owns it is open.
    files->setOptions(QFileSystemModel::DontUseCustomDirectoryIcons |
                      QFileSystemModel::DontResolveSymlinks);
    files->setFilter(QDir::AllDirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    files->setRootPath(QString());
    setModel(files);
    // A folder is read on a thread of the model's own: once it is in, the completions of a path
    // into it come up by themselves, not only with the next key.
    connect(files, &QFileSystemModel::directoryLoaded, this, [this](const QString &folder) {
        const QString typed = completionPrefix();
        if (widget() && widget()->hasFocus() && typed.startsWith(folder)) {
            setCompletionPrefix(typed);
            complete();
        }
    });
}

QStringList DeviceCompleter::splitPath(const QString &path) const
{
    // The folder the path is typed into is read now, not only once the completer asks for a
    // row of it that the model does not have yet.
    const QModelIndex folder = files_->index(path.left(path.lastIndexOf(QChar('/')) + 1));
    if (folder.isValid() && files_->canFetchMore(folder))
        files_->fetchMore(folder);
    return QCompleter::splitPath(path);
}

bool DeviceCompleter::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: popup() makes the list the first time, which sends events of its own here.
    if (event->type() == QEvent::KeyPress && watched == popup()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !popup()->currentIndex().isValid()) {
            popup()->hide();
            emit typedPathTaken();
            return true;
        }
    }
    return QCompleter::eventFilter(watched, event);
}
