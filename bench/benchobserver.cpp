#include "benchpanel.h"

#include <QStringList>

BenchPanel::BenchPanel()
{
    setChoice(Choice::Option1, true);
    setChoice(Choice::Option7, true);
}

QString BenchPanel::text(Field field) const
{
    const QString value = HeadlessPanel::text(field);
    record(Call::Text, field, value);
    return value;
}

void BenchPanel::setText(Field field, const QString &text)
{
    HeadlessPanel::setText(field, text);
    record(Call::SetText, field, text);
}

Flag BenchPanel::choice(Choice choice) const
{
    record(Call::Choice, std::nullopt, QString());
    return HeadlessPanel::choice(choice);
}

void BenchPanel::showWaitBox(const QString &text, const QString &caption)
{
    HeadlessPanel::showWaitBox(text, caption);
    record(Call::ShowWaitBox, std::nullopt, text);
}

void BenchPanel::closeWaitBox()
{
    HeadlessPanel::closeWaitBox();
    record(Call::CloseWaitBox, std::nullopt, QString());
}

void BenchPanel::message(const QString &text, const QString &detail)
{
    HeadlessPanel::message(text, detail);
    record(Call::Message, std::nullopt, text);
}

void BenchPanel::fill(Field field, const QString &text)
{
    HeadlessPanel::setText(field, text);
}

QString BenchPanel::value(Field field) const
{
    return HeadlessPanel::text(field);
}

void BenchPanel::clearLog()
{
    log_.clear();
}

std::optional<BenchPanel::Event> BenchPanel::first(Call call, std::optional<Field> field) const
{
    for (const Event &event : log_) {
        if (event.call == call && (!field || event.field == field))
            return event;
    }
    return std::nullopt;
}

std::optional<BenchPanel::Event> BenchPanel::last(Call call, std::optional<Field> field) const
{
    for (auto event = log_.rbegin(); event != log_.rend(); ++event) {
        if (event->call == call && (!field || event->field == field))
            return *event;
    }
    return std::nullopt;
}

std::vector<BenchPanel::Event> BenchPanel::all(Call call, Field field) const
{
    std::vector<Event> found;
    for (const Event &event : log_) {
        if (event.call == call && event.field == field)
            found.push_back(event);
    }
    return found;
}

QStringList BenchPanel::messages() const
{
    QStringList texts;
    for (const Event &event : log_) {
        if (event.call == Call::Message)
            texts << event.text;
    }
    return texts;
}

void BenchPanel::record(Call call, std::optional<Field> field, const QString &text) const
{
    log_.push_back({call, field, text, Moment::now()});
}
