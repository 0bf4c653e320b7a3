/*
 * Copies the settings by writing them as JSON text and parsing that into a new record.
 */
#include "models/AppSettings.h"

#include "models/AppJsonSerializerContext.h"

AppSettings AppSettings::Clone() const
{
    const QByteArray text = AppJsonSerializerContext::Write(*this, AppJsonSerializerContext::DefaultOptions());
    JsonReadResult<AppSettings> copy = AppJsonSerializerContext::Read<AppSettings>(text);
    // Value is empty after a failed read and after a top-level null alike.
    if (!copy.Value)
        throw InvalidOperationError("Could not clone AppSettings.");
    return std::move(*copy.Value);
}
