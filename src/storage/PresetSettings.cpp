/*
 * Binds the preset's members to their JSON keys. The key texts are the file format, so a changed
 * one no longer matches presets already written.
 */
#include "storage/PresetSettings.h"

std::span<const JsonMember<PresetSettings>> JsonRecordTable<PresetSettings>::Members()
{
    using R = PresetSettings;
    using M = JsonMember<R>;
    // Static, because the returned span only points at these rows.
    static const M rows[] = {
        M::Field<&R::Subscriptions>(QLatin1StringView("Subscriptions")),
        M::Field<&R::CustomRules>(QLatin1StringView("CustomRules")),
        M::Field<&R::AdvancedRouting>(QLatin1StringView("AdvancedRouting")),
    };
    return rows;
}
