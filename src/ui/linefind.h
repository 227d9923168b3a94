#pragma once

#include "typedbytes.h"

#include <QByteArray>
#include <QString>

class LineModel;
struct LineEvent;

// What the line window's find looks for, and whether a row has it. Text is found in the bytes
// of a row, taken as Latin-1 characters, and in the event's own words, in either case; hex
// bytes in the bytes alone, exactly.
class LineFind
{
public:
    // False, with the reason in *why, for text that is not bytes of the form; an empty text
    // finds nothing.
    bool setTyped(const QString &typed, TypedBytes::Form form, QString *why);
    bool isEmpty() const { return needle_.isEmpty(); }

    bool matches(const LineModel &model, const LineEvent &event) const;

private:
    QByteArray needle_;
    TypedBytes::Form form_ = TypedBytes::Form::Text;
};
