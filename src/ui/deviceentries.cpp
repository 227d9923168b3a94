/*
 * Filters and sorts the rows of a file-system model through Qt's proxy model. filterAcceptsRow
 * looks up a row's full path and asks offered, which checks the file itself with stat, while
 * lessThan compares two file names with namedBefore. Both decisions are static functions on plain
 * strings, so they can be used without a model.
 */
#include "deviceentries.h"

#include <QFile>
#include <QFileSystemModel>
#include <sys/stat.h>

namespace {

const QString kMultiplexer = QStringLiteral("ptmx");
const QString kOwnTerminal = QStringLiteral("tty");

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The end of the run of digits that starts at from.
qsizetype digitsEnd(const QString &text, qsizetype from)
{
    while (from < text.size() && isDigit(text.at(from)))
        ++from;
    return from;
}

// The digits of [from, end) without their leading zeros.
QStringView significant(const QString &text, qsizetype from, qsizetype end)
{
    // A run of zeros alone comes out empty, and so counts as smaller than any other number.
    while (from < end && text.at(from) == QLatin1Char('0'))
        ++from;
    return QStringView(text).mid(from, end - from);
}

} // namespace

DeviceEntries::DeviceEntries(QFileSystemModel *files, QObject *parent)
    : QSortFilterProxyModel(parent), files_(files)
{
    setSourceModel(files);
    // Until sort is called, the proxy keeps the source's order and does not use lessThan.
    sort(0);
}

bool DeviceEntries::offered(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name == kMultiplexer || name == kOwnTerminal)
        return false;
    struct stat status = {};
    // stat follows links, so a link is judged by its target, and one whose target is gone fails
    // here and is left out.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) || S_ISCHR(status.st_mode);
}

bool DeviceEntries::namedBefore(const QString &one, const QString &other)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < one.size() && j < other.size()) {
        if (isDigit(one.at(i)) && isDigit(other.at(j))) {
            // For ttyS2 against ttyS10 the runs are "2" and "10", one digit against two, so ttyS2
            // comes first. The digits are never converted to a number, so a long run cannot
            // overflow.
            const qsizetype oneEnd = digitsEnd(one, i);
            const qsizetype otherEnd = digitsEnd(other, j);
            const QStringView a = significant(one, i, oneEnd);
            const QStringView b = significant(other, j, otherEnd);
            // Without leading zeros, the longer number is the bigger one.
            if (a.size() != b.size())
                return a.size() < b.size();
            if (a != b)
                return a < b;
            i = oneEnd;
            j = otherEnd;
            continue;
        }
        if (one.at(i) != other.at(j))
            return one.at(i) < other.at(j);
        ++i;
        ++j;
    }
    // The name that has run out goes first, as ttyS does before ttyS0.
    if (i < one.size() || j < other.size())
        return i == one.size();
    // Alike but for leading zeros: still one order, always the same.
    return one < other;
}

bool DeviceEntries::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return offered(files_->filePath(files_->index(sourceRow, 0, sourceParent)));
}

bool DeviceEntries::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return namedBefore(files_->fileName(left), files_->fileName(right));
}
