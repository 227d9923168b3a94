#include "devicecompleter.h"

#include "deviceentries.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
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
    entries_ = new DeviceEntries(files, this);
    setModel(entries_);
    setCompletionRole(QFileSystemModel::FileNameRole);
    // A folder is read on a thread of the model's own: once it is in, the completions of a path
    // into it come up by themselves, not only with the next key.
    connect(files, &QFileSystemModel::directoryLoaded, this, &DeviceCompleter::folderLoaded);
}

void DeviceCompleter::attachTo(QLineEdit *edit)
{
    edit->setCompleter(this);
    connect(edit, &QLineEdit::textEdited, this, [this] { wanted_ = true; });
}

void DeviceCompleter::folderLoaded(const QString &folder)
{
    const QString typed = completionPrefix();
    if (wanted_ && widget() && widget()->hasFocus() && typed.startsWith(folder)) {
        setCompletionPrefix(typed);
        complete();
    }
}

QStringList DeviceCompleter::splitPath(const QString &path) const
{
    // The folder the path is typed into is read now, not only once the completer asks for a
    // row of it that the model does not have yet.
    const QModelIndex folder = files_->index(path.left(path.lastIndexOf(QLatin1Char('/')) + 1));
    if (folder.isValid() && files_->canFetchMore(folder))
        files_->fetchMore(folder);
    // One part per level of the model, whose top is the root folder itself.
    QStringList parts = path.split(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        parts.first() = QStringLiteral("/");
    return parts;
}

QString DeviceCompleter::pathFromIndex(const QModelIndex &index) const
{
    return files_->filePath(entries_->mapToSource(index));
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
    // Closed with entries in it, by Escape, by a choice or because the dialog lost the focus: it
    // comes back only for a key. Closed for want of entries, it is still wanted when a folder comes
    // in.
    if (event->type() == QEvent::Hide && watched == popup() && completionModel()->rowCount() > 0)
        wanted_ = false;
    return QCompleter::eventFilter(watched, event);
}
