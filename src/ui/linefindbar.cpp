/*
 * Finds rows among those the view shows, whether that is the model or the filter over it. Typing,
 * a change of form and each find parse the text into the same needle, which the delegate also asks
 * about as it paints, so marks and counted hits agree. No hit is stored between finds: the view's
 * current and selected row is the place to go on from, and each find scans the rows afresh. Only
 * the result text can go stale when rows change.
 */
#include "linefindbar.h"

#include "bytesformbox.h"
#include "enterclick.h"
#include "linefilter.h"
#include "linehitdelegate.h"
#include "linemodel.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

LineFindBar::LineFindBar(LineModel &model, QTableView &view, QWidget &window)
    : QWidget(&window), model_(model), view_(view), text_(new QLineEdit(this)),
      form_(new BytesFormBox(QStringLiteral("text in either case; \\r, \\xHH"),
                             QStringLiteral("hex bytes, as 0D 0A"), this)),
      result_(new QLabel(this))
{
    setObjectName(QStringLiteral("lineFindBar"));
    text_->setObjectName(QStringLiteral("lineFindText"));
    text_->installEventFilter(this);
    form_->setObjectName(QStringLiteral("lineFindForm"));
    result_->setObjectName(QStringLiteral("lineFindResult"));
    auto *label = new QLabel(QStringLiteral("F&ind:"), this);
    label->setBuddy(text_);
    auto *previous = new QPushButton(QStringLiteral("&Previous"), this);
    previous->setObjectName(QStringLiteral("lineFindPrevious"));
    auto *next = new QPushButton(QStringLiteral("&Next"), this);
    next->setObjectName(QStringLiteral("lineFindNext"));
    auto *done = new QPushButton(QStringLiteral("Close"), this);
    done->setObjectName(QStringLiteral("lineFindClose"));
    for (QPushButton *button : {previous, next, done}) {
        // In a dialog, an auto-default button could be pressed by an Enter meant for another
        // control.
        button->setAutoDefault(false);
        new EnterClick(button);
    }

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->addWidget(label);
    layout->addWidget(text_, 1);
    layout->addWidget(form_);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(result_, 1);
    layout->addWidget(done);
    hide();

    // The view does not own its delegate, so the view is made its parent. The test runs at each
    // painting, so a new needle or a hidden bar shows as soon as the viewport is repainted.
    view_.setItemDelegate(new LineHitDelegate(
        model_,
        [this](const LineEvent &event) { return isVisible() && find_.matches(model_, event); },
        &view_));

    // The actions belong to the window and not to the bar, so the keys work while the bar is
    // hidden. The context limits them to when the focus is in the window or a child of it.
    const auto addKey = [&window](const QKeySequence &key) {
        auto *action = new QAction(&window);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window.addAction(action);
        return action;
    };
    connect(addKey(QKeySequence::Find), &QAction::triggered, this, &LineFindBar::open);
    connect(addKey(QKeySequence::FindNext), &QAction::triggered, this,
            [this] { find(Direction::Next); });
    connect(addKey(QKeySequence::FindPrevious), &QAction::triggered, this,
            [this] { find(Direction::Previous); });
    connect(next, &QPushButton::clicked, this, [this] { find(Direction::Next); });
    connect(previous, &QPushButton::clicked, this, [this] { find(Direction::Previous); });
    connect(done, &QPushButton::clicked, this, &LineFindBar::close);
    connect(text_, &QLineEdit::textChanged, this, &LineFindBar::typed);
    connect(form_, &QComboBox::currentIndexChanged, this, &LineFindBar::typed);
}

void LineFindBar::open()
{
    show();
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
    typed();
}

void LineFindBar::close()
{
    // Hidden before the repaint, because the delegate marks hits only while the bar is visible.
    hide();
    view_.setFocus(Qt::OtherFocusReason);
    view_.viewport()->update();
}

void LineFindBar::typed()
{
    text_->setPlaceholderText(form_->hint());
    QString why;
    // The condition runs first and fills the reason before it is read. Text that parses clears the
    // result, and with it the number of an earlier hit.
    result_->setText(find_.setTyped(text_->text(), form_->form(), &why) ? QString() : why);
    view_.viewport()->update();
}

bool LineFindBar::find(Direction direction)
{
    // Opening also moves the focus to the text and selects it, so a find key pressed with the bar
    // closed leaves it ready for typing.
    if (!isVisible())
        open();
    QString why;
    if (!find_.setTyped(text_->text(), form_->form(), &why)) {
        result_->setText(why);
        return false;
    }
    if (find_.isEmpty()) {
        result_->setText(QStringLiteral("Type what to find."));
        return false;
    }

    // One pass over the rows shown: how many hit, and which is the one to go to.
    const QAbstractItemModel *shown = view_.model();
    const auto *filter = qobject_cast<const LineFilter *>(shown);
    const int rows = shown->rowCount();
    const bool forward = direction == Direction::Next;
    // The view makes its first row current as it takes the focus: only a row the operator sees
    // selected is one to go on from. Without one, the find starts at the top, or at the end.
    const QModelIndex at = view_.currentIndex();
    const bool selected = at.isValid() && view_.selectionModel()->isRowSelected(at.row());
    // The starting values lie just outside the rows: -1 makes row 0 a candidate going forward, and
    // the row count makes the last row one going back.
    const int current = selected ? at.row() : forward ? -1 : rows;
    // With hits at rows 2, 5 and 9 and row 5 current, after becomes 9 as number 3 and before
    // becomes 2 as number 1. The current row is counted but is neither, so a find moves off it if
    // it can.
    int hits = 0;
    int after = -1;
    int afterNumber = 0;
    int before = -1;
    int beforeNumber = 0;
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        // Events are looked up by the model's row, which differs from the shown row when a filter
        // is in between.
        const int source = filter ? filter->mapToSource(filter->index(row, 0)).row() : row;
        const LineEvent *event = model_.eventAt(source);
        if (!event || !find_.matches(model_, *event))
            continue;
        ++hits;
        if (first < 0)
            first = row;
        last = row;
        // Set once, so it keeps the nearest hit below the current row; before is overwritten until
        // the current row is reached and so ends at the nearest above.
        if (row > current && after < 0) {
            after = row;
            afterNumber = hits;
        }
        if (row < current) {
            before = row;
            beforeNumber = hits;
        }
    }
    view_.viewport()->update();
    if (hits == 0) {
        result_->setText(QStringLiteral("No row has it."));
        return false;
    }

    int target = forward ? after : before;
    int number = forward ? afterNumber : beforeNumber;
    // From row 9 in that example, Next finds nothing after it and goes to row 2 as hit 1 of 3. A
    // sole hit can wrap to itself.
    const bool wrapped = target < 0;
    if (wrapped) {
        target = forward ? first : last;
        number = forward ? 1 : hits;
    }
    const QModelIndex index = shown->index(target, 0);
    // The whole row is selected as well as made current, because the next find goes on only from a
    // selected row.
    view_.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    view_.scrollTo(index);
    QString text = QStringLiteral("Hit %L1 of %L2").arg(number).arg(hits);
    // With a single hit there is no other to go round to, so the result is plainly "Hit 1 of 1".
    if (wrapped && hits > 1)
        text += forward ? QStringLiteral(", from the top again")
                        : QStringLiteral(", from the end again");
    result_->setText(text);
    return true;
}

void LineFindBar::forgetHit()
{
    // Parses the unchanged text again: the hit's number goes, while the needle, the marks and the
    // current row stay.
    typed();
}

bool LineFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier ? Direction::Previous : Direction::Next);
            // Taking the key here keeps it from the text field and from the window, where Enter or
            // Escape may have a meaning of its own.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
