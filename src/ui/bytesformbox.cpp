/*
 * Each entry carries two values, the form as its ordinary item data and the hint under a role of
 * its own, so that both follow the current choice.
 */
#include "bytesformbox.h"

namespace {

constexpr int kHintRole = Qt::UserRole + 1;

} // namespace

BytesFormBox::BytesFormBox(const QString &textHint, const QString &hexHint, QWidget *parent)
    : QComboBox(parent)
{
    addItem(QStringLiteral("Text"), int(TypedBytes::Form::Text));
    setItemData(count() - 1, textHint, kHintRole);
    addItem(QStringLiteral("Hex bytes"), int(TypedBytes::Form::Hex));
    setItemData(count() - 1, hexHint, kHintRole);
}

TypedBytes::Form BytesFormBox::form() const
{
    return TypedBytes::Form(currentData().toInt());
}

void BytesFormBox::setForm(TypedBytes::Form form)
{
    // The default role searched here is the one addItem stored the form under.
    setCurrentIndex(findData(int(form)));
}

QString BytesFormBox::hint() const
{
    return currentData(kHintRole).toString();
}
