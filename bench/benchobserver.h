#pragma once

#include "headlesspanel.h"
#include "moment.h"

#include <QString>
#include <optional>
#include <vector>

// The window's side of the operations, without a window: the headless panel with port 1 and the
// 8-bit card chosen. Every call the operations make is logged with the moment it came, which is
// how the bench sees where an operation is.
class BenchPanel : public HeadlessPanel
{
public:
    BenchPanel();

    enum class Call { Text, SetText, Choice, Message, ShowWaitBox, CloseWaitBox };

    struct Event
    {
        Call call;
        std::optional<Field> field;
        QString text;
        Moment at;
    };

    QString text(Field field) const override;
    void setText(Field field, const QString &text) override;
    Flag choice(Choice choice) const override;
    void showWaitBox(const QString &text, const QString &caption) override;
    void closeWaitBox() override;
    void message(const QString &text, const QString &detail = QString()) override;

    // Sets or reads a field without logging it, as the operator would before or after a click.
    void fill(Field field, const QString &text);
    QString value(Field field) const;
    void clearLog();

    const std::vector<Event> &log() const { return log_; }
    // The first or last logged call of this kind (and field, when given).
    std::optional<Event> first(Call call, std::optional<Field> field = std::nullopt) const;
    std::optional<Event> last(Call call, std::optional<Field> field = std::nullopt) const;
    // Every logged call of this kind on this field, in order.
    std::vector<Event> all(Call call, Field field) const;
    // The messages since the log was last cleared.
    QStringList messages() const;

private:
    void record(Call call, std::optional<Field> field, const QString &text) const;

    mutable std::vector<Event> log_;
};
