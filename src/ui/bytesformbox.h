#pragma once

#include "typedbytes.h"

#include <QComboBox>
#include <QString>

// The choice of how bytes are typed beside a box that takes them: "Text" or "Hex bytes", each
// with the hint the empty box shows.
class BytesFormBox : public QComboBox
{
    Q_OBJECT

public:
    // The hints name what the box is for: "a command, its CR added".
    BytesFormBox(const QString &textHint, const QString &hexHint, QWidget *parent = nullptr);

    TypedBytes::Form form() const;
    void setForm(TypedBytes::Form form);
    QString hint() const;
};
