/*
 * Turns what was typed into a needle of bytes and tests one event at a time against it.
 */
#include "linefind.h"

#include "lineevent.h"
#include "linemodel.h"

#include <QLatin1String>

bool LineFind::setTyped(const QString &typed, TypedBytes::Form form, QString *why)
{
    const TypedBytes::Parsed bytes = TypedBytes::parse(typed, form);
    needle_ = bytes.bytes;
    form_ = form;
    if (bytes.failure)
        *why = *bytes.failure;
    return !bytes.failure;
}

bool LineFind::matches(const LineModel &model, const LineEvent &event) const
{
    if (needle_.isEmpty())
        return false;
    if (form_ == TypedBytes::Form::Hex)
        return event.bytes.contains(needle_);
    // The needle's bytes are read as Latin-1, so a typed "ok" hits "OK" in the bytes or in the
    // What cell.
    const QLatin1String needle(needle_);
    if (QLatin1String(event.bytes).contains(needle, Qt::CaseInsensitive))
        return true;
    return model.cellText(event, LineModel::What).contains(needle, Qt::CaseInsensitive);
}
