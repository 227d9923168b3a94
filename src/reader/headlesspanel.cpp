/*
 * Keeps an operator's fields, choices and messages in memory in place of a window; a field never
 * set reads as empty, a choice as unselected, and messages stay in order of arrival.
 */
#include "headlesspanel.h"

QString HeadlessPanel::text(Field field) const
{
    return fields_.value(field);
}

void HeadlessPanel::setText(Field field, const QString &text)
{
    fields_.insert(field, text);
}

Flag HeadlessPanel::choice(Choice choice) const
{
    return toFlag(choices_.value(choice, false));
}

void HeadlessPanel::setChoice(Choice choice, bool selected)
{
    choices_.insert(choice, selected);
}

void HeadlessPanel::showWaitBox(const QString &, const QString &) {}

void HeadlessPanel::closeWaitBox() {}

void HeadlessPanel::message(const QString &text, const QString &detail)
{
    messages_.append({text, detail});
}
