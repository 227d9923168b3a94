#include "owncommandbar.h"

#include "bytesformbox.h"
#include "enterclick.h"
#include "tracewriter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

OwnCommandBar::OwnCommandBar(QWidget *parent)
    : QWidget(parent),
      form_(new BytesFormBox(QStringLiteral("x0012, V, \\x1B...; the CR is added"),
                             QStringLiteral("78 30 30 31 32; the CR is added"), this)),
      command_(new QLineEdit(this)), result_(new QLabel(this))
{
    setObjectName(QStringLiteral("lineCommandBar"));
    command_->setObjectName(QStringLiteral("lineCommand"));
    command_->setMaxLength(kMostTypedCharacters);
    command_->installEventFilter(this);
    form_->setObjectName(QStringLiteral("lineCommandForm"));
    const auto hint = [this] {
        command_->setPlaceholderText(form_->hint());
    };
    hint();
    result_->setObjectName(QStringLiteral("lineCommandResult"));
    auto *label = new QLabel(QStringLiteral("Co&mmand:"), this);
    label->setBuddy(command_);
    auto *sendButton = new QPushButton(QStringLiteral("Sen&d"), this);
    sendButton->setObjectName(QStringLiteral("lineSend"));
    sendButton->setAutoDefault(false);
    new EnterClick(sendButton);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->addWidget(label);
    layout->addWidget(command_, 1);
    layout->addWidget(form_);
    layout->addWidget(sendButton);
    layout->addWidget(result_, 1);
    hide();

    connect(sendButton, &QPushButton::clicked, this, &OwnCommandBar::send);
    connect(command_, &QLineEdit::returnPressed, this, &OwnCommandBar::send);
    connect(form_, &QComboBox::currentIndexChanged, this, hint);
}

void OwnCommandBar::setSender(Sender sender)
{
    sender_ = std::move(sender);
    setVisible(bool(sender_));
}

void OwnCommandBar::send()
{
    if (!sender_)
        return;
    const Typed typed{command_->text(), form_->form()};
    const TypedBytes::Parsed bytes = TypedBytes::parse(typed.text, typed.form);
    if (bytes.failure) {
        result_->setText(*bytes.failure);
        return;
    }
    if (!bytes.bytes.isEmpty())
        remember(typed);
    result_->setText(QStringLiteral("Sending..."));
    // The reply's wait keeps the events going: the operator may type on meanwhile.
    const OwnCommand::Result result = sender_(bytes.bytes);
    if (result.refusal) {
        result_->setText(*result.refusal);
        return;
    }
    if (command_->text() == typed.text)
        command_->clear();
    // The reply itself is in the window's rows; here, how its wait ended.
    result_->setText(
        QStringLiteral("Sent; its reply ended: %1").arg(TraceWriter::nameOf(result.reply.end)));
}

void OwnCommandBar::remember(const Typed &typed)
{
    if (history_.isEmpty() || history_.last().text != typed.text ||
        history_.last().form != typed.form)
        history_.append(typed);
    while (history_.size() > kHistoryLength)
        history_.removeFirst();
    recalled_ = history_.size();
}

void OwnCommandBar::recall(int step)
{
    const qsizetype to = recalled_ + step;
    if (to < 0 || to > history_.size())
        return;
    if (recalled_ == history_.size())
        draft_ = {command_->text(), form_->form()};
    recalled_ = to;
    const Typed &shown = recalled_ == history_.size() ? draft_ : history_.at(recalled_);
    form_->setForm(shown.form);
    command_->setText(shown.text);
}

bool OwnCommandBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == command_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
