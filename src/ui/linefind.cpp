#include "linefind.h"

#include "lineevent.h"
#include "linemodel.h"

#include <QLatin1String>

bool LineFind::setTyped(const QString &typed, TypedBytes::Form form, QString *why)
{
    const std::optional<QByteArray> bytes = TypedBytes::parse(typed, form, why);
    needle_ = bytes.value_or(QByteArray());
    form_ = form;
    return bytes.has_value();
}

bool LineFind::matches(const LineModel &model, const LineEvent &event) const
{
    if (needle_.isEmpty())
        return false;
    if (form_ == TypedBytes::Form::Hex)
        return event.bytes.contains(needle_);
    const QLatin1String needle(needle_);
    if (QLatin1String(event.bytes).contains(needle, Qt::CaseInsensitive))
        return true;
    return model.cellText(event, LineModel::What).contains(needle, Qt::CaseInsensitive);
}
