#pragma once

#include "operatorpanel.h"

#include <QList>
#include <QMap>
#include <QString>

// An operator panel with no window: the fields and option buttons are held in memory, messages
// are recorded instead of shown, and there is no wait box to show. For runs without a display.
class HeadlessPanel : public OperatorPanel
{
public:
    struct Message
    {
        QString text;
        QString detail;
    };

    QString text(Field field) const override;
    void setText(Field field, const QString &text) override;
    Flag choice(Choice choice) const override;
    void setChoice(Choice choice, bool selected);

    void showWaitBox(const QString &text, const QString &caption) override;
    void closeWaitBox() override;

    void message(const QString &text, const QString &detail = QString()) override;
    const QList<Message> &messages() const { return messages_; }

private:
    QMap<Field, QString> fields_;
    QMap<Choice, bool> choices_;
    QList<Message> messages_;
};
