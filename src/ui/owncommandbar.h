#pragma once

#include "owncommand.h"
#include "typedbytes.h"

#include <QList>
#include <QWidget>
#include <functional>

class BytesFormBox;
class QLabel;
class QLineEdit;

// The line window's line for a command of the operator's own: typed as text with escapes or
// as hex bytes, sent by Enter, the reply shown in the window's rows as any operation's. Up and
// Down go through the commands sent before.
class OwnCommandBar : public QWidget
{
    Q_OBJECT

public:
    using Sender = std::function<OwnCommand::Result(const QByteArray &command)>;

    // Each byte may be typed as \xHH: four characters.
    static constexpr int kMostTypedCharacters = 4 * int(OwnCommand::kMostBytes);
    // The commands Up and Down go through, the oldest forgotten first.
    static constexpr qsizetype kHistoryLength = 100;

    explicit OwnCommandBar(QWidget *parent = nullptr);

    // Who sends the commands; the bar is hidden while there is nobody.
    void setSender(Sender sender);
    void send();

private:
    struct Typed
    {
        QString text;
        TypedBytes::Form form;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void recall(int step);
    void remember(const Typed &typed);

    Sender sender_;
    BytesFormBox *form_;
    QLineEdit *command_;
    QLabel *result_;
    QList<Typed> history_;
    // The command Up and Down have got to; history_.size() for the one being typed.
    qsizetype recalled_ = 0;
    Typed draft_;
};
