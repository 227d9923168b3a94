/*
 * Presents the recorder's history as table rows without keeping events of its own: the model holds
 * the range of event numbers it has announced, from first_ up to but not including end_, and looks
 * an event up by number when a cell is asked for. The recorder's listener merely starts a timer.
 * When that fires, update() compares the recorder's numbers with the announced range and signals
 * the removals, changes and insertions that bring the views level. Row n stands for event first_ +
 * n for as long as the generation is the same.
 */
#include "linemodel.h"

#include "hextext.h"
#include "hexview.h"
#include "linerecorder.h"
#include "linetext.h"
#include "shownbytes.h"
#include "timetext.h"
#include "tracewriter.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Kind = LineEvent::Kind;

// Often enough to follow the line as it happens, seldom enough that a busy line costs its
// operation next to nothing.
constexpr std::chrono::milliseconds kUpdateInterval = 50ms;

// Told apart by more than their colour: the sign says it too. Blue and orange stay apart for
// the common kinds of colour blindness.
const QColor kSentColour(0x1f, 0x4e, 0xb4);
const QColor kReceivedColour(0xa3, 0x48, 0x00);

const QString kSentSign = QStringLiteral("->");
const QString kReceivedSign = QStringLiteral("<-");
const QString kTimeOfDayFormat = QStringLiteral("HH:mm:ss.zzz");
// Laying out and eliding a dump's 768 characters of hex at every repaint would cost the
// operation that is under way, so a cell stops at kMostBytesShown.
const QString kMore = QStringLiteral("…");

bool isSent(const LineEvent &event)
{
    return event.kind == Kind::Sent;
}

// Covers a reply still arriving too, since the recorder gives it the kind Replied from its first
// bytes.
bool isReceived(const LineEvent &event)
{
    return event.kind == Kind::Replied || event.kind == Kind::SetAside ||
           event.kind == Kind::ThrownAway;
}

} // namespace

LineModel::LineModel(LineRecorder &recorder, QObject *parent)
    : QAbstractTableModel(parent), recorder_(recorder), updates_(new QTimer(this))
{
    updates_->setSingleShot(true);
    updates_->setInterval(kUpdateInterval);
    connect(updates_, &QTimer::timeout, this, &LineModel::update);
}

LineModel::~LineModel()
{
    // The recorder's listener captures this model, so it must be gone before the model is.
    detach();
}

void LineModel::attach()
{
    if (attached_)
        return;
    attached_ = true;
    // A timer already running is left to run out: restarting it at each event would let a steady
    // flow put the update off for ever.
    recorder_.setListener([this] {
        if (!updates_->isActive())
            updates_->start();
    });
    update();
}

// The rows stay as last announced; the next attach() compares them with the recorder again.
void LineModel::detach()
{
    if (!attached_)
        return;
    attached_ = false;
    recorder_.setListener(nullptr);
    updates_->stop();
}

void LineModel::update()
{
    updates_->stop();
    // Read before seen(), which resets it. seen() must be called even when nothing turns out to
    // have changed, or the recorder would not tell the listener again.
    const std::optional<qint64> changed = recorder_.changedSinceSeen();
    recorder_.seen();
    const qint64 first = recorder_.firstNumber();
    const qint64 end = recorder_.recorded();
    // After a clear the numbers start at 0 again, so equal numbers may mean different events; the
    // generation tells them apart.
    const bool cleared = generation_ != recorder_.generation();
    if (!cleared && first == first_ && end == end_ && !changed)
        return;
    // The window notes its scroll position on this signal, so it goes out before any row moves.
    emit aboutToUpdate();
    if (cleared || end_ < first || end < end_) {
        // Cleared, or every row shown has gone meanwhile: start again.
        const int gone = cleared ? 0 : rowCount();
        beginResetModel();
        generation_ = recorder_.generation();
        first_ = first;
        end_ = end;
        endResetModel();
        emit updated(gone);
        return;
    }
    // The int is enough for a count of rows; from first_ 10 to first 13, gone is 3 and rows 0 to 2
    // leave.
    const int gone = int(first - first_);
    if (gone > 0) {
        beginRemoveRows(QModelIndex(), 0, gone - 1);
        // rowCount() is worked out from first_ and end_, so each may move only between the begin
        // and end calls that announce it.
        first_ = first;
        endRemoveRows();
    }
    // A reply that went on coming, or ended, since the rows were last taken in: its row is
    // redrawn, and only that one.
    const qint64 shownEnd = end_;
    // An event numbered shownEnd or above has no row yet and comes with the insertion below. With
    // first_ 10, shownEnd 15 and *changed 14, from is 4 and row 4 is redrawn.
    if (changed && *changed < shownEnd) {
        const int from = int(std::max(*changed, first_) - first_);
        emit dataChanged(index(from, 0), index(int(shownEnd - first_ - 1), ColumnCount - 1));
    }
    // With first_ 10, end_ 15 and end 18, rows 5 to 7 are inserted.
    if (end_ < end) {
        beginInsertRows(QModelIndex(), int(end_ - first_), int(end - first_ - 1));
        end_ = end;
        endInsertRows();
    }
    emit updated(gone);
}

void LineModel::setFont(const QFont &font)
{
    font_ = font;
}

void LineModel::setTimes(Times times)
{
    if (times == times_)
        return;
    times_ = times;
    emit headerDataChanged(Qt::Horizontal, Time, Time);
    if (rowCount() > 0)
        emit dataChanged(index(0, Time), index(rowCount() - 1, Time), {Qt::DisplayRole});
}

// Between two updates the recorder may already have dropped events whose rows still show. With
// first_ 10 and the recorder starting at 13, row 2 gives -1 and no event, while row 5 gives index
// 2. The pointer goes into the recorder's own history: it holds until that event is dropped or
// cleared, so don't keep it.
const LineEvent *LineModel::eventAt(int row) const
{
    const qint64 at = first_ + row - recorder_.firstNumber();
    if (row < 0 || at < 0 || at >= recorder_.size() || generation_ != recorder_.generation())
        return nullptr;
    return &recorder_.at(at);
}

int LineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(end_ - first_);
}

int LineModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Gives the whole text, however long: data() shortens the bytes before it calls this for display,
// while the window's copy() passes the event as it is.
QString LineModel::cellText(const LineEvent &event, int column) const
{
    switch (column) {
    case Time:
        if (times_ == Times::OfDay)
            return QDateTime::fromMSecsSinceEpoch(event.timeOfDayMs).toString(kTimeOfDayFormat);
        // Nothing has been sent yet in this operation, so there is no moment to count from.
        if (!event.sinceCommand)
            return QString();
        return TimeText::shown(*event.sinceCommand);
    case Direction:
        return isSent(event) ? kSentSign : isReceived(event) ? kReceivedSign : QString();
    case Hex:
        return HexText::bytes(event.bytes);
    case Characters:
        // Latin-1 turns each byte into exactly one character, so none is lost or merged before it
        // is made visible.
        return ShownBytes::shown(QString::fromLatin1(event.bytes));
    case What:
        switch (event.kind) {
        case Kind::OperationStarted:
            return event.text;
        case Kind::Opened:
        case Kind::Closed:
            return LineText::body(event);
        case Kind::Sent:
            return QString();
        case Kind::Replied:
        case Kind::SetAside:
            if (event.arriving)
                return LineText::kArriving;
            if (event.kind == Kind::Replied)
                return TraceWriter::nameOf(event.end);
            return LinkTrace::setAsideText(event.bytes.size());
        case Kind::ThrownAway:
            return LinkTrace::thrownAwayText(event.bytes.size());
        case Kind::StillSending:
            return LinkTrace::kStillSendingText;
        }
        break;
    default:
        break;
    }
    return QString();
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // A row whose event has gone draws blank until the next update removes it.
    const LineEvent *shown = eventAt(index.row());
    if (!shown)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // A reply of 48 bytes shows whole and without the mark; one of 49 shows 48 bytes and the
        // mark.
        if ((index.column() == Hex || index.column() == Characters) &&
            shown->bytes.size() > kMostBytesShown) {
            // Shortened in a copy, because shown points at the recorder's own event.
            LineEvent start = *shown;
            start.bytes.truncate(kMostBytesShown);
            return cellText(start, index.column()) + kMore;
        }
        return cellText(*shown, index.column());
    case Qt::ForegroundRole:
        if (isSent(*shown))
            return kSentColour;
        if (isReceived(*shown))
            return kReceivedColour;
        return QVariant();
    case Qt::FontRole:
        if (shown->kind == Kind::OperationStarted || shown->kind == Kind::SetAside ||
            shown->kind == Kind::ThrownAway) {
            QFont font = font_;
            font.setBold(shown->kind == Kind::OperationStarted);
            font.setItalic(shown->kind != Kind::OperationStarted);
            return font;
        }
        return QVariant();
    case Qt::ToolTipRole:
        // A reply longer than its cell, in lines of a dump row's length.
        if ((index.column() == Hex || index.column() == Characters) && !shown->bytes.isEmpty())
            return HexView::text(0, shown->bytes);
        // The event's words, for a device whose name is longer than the column is wide.
        if (index.column() == What)
            return cellText(*shown, What);
        return QVariant();
    case Qt::AccessibleTextRole:
        if (index.column() == Direction)
            return isSent(*shown)       ? QStringLiteral("sent")
                   : isReceived(*shown) ? QStringLiteral("received")
                                        : QString();
        // Unlike the displayed text, this has all the bytes.
        return cellText(*shown, index.column());
    default:
        return QVariant();
    }
}

// Needs no model, so the window can measure both headers and make the column wide enough for
// either.
QString LineModel::timesHeader(Times times)
{
    return times == Times::OfDay ? QStringLiteral("Time") : QStringLiteral("After command");
}

QVariant LineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Time:
        return timesHeader(times_);
    case Direction:
        return QString();
    case Hex:
        return QStringLiteral("Hex");
    case Characters:
        return QStringLiteral("Characters");
    case What:
        return QStringLiteral("Event");
    default:
        return QVariant();
    }
}
