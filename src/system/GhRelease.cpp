/*
 * Binds the release's JSON keys to its fields, the nested asset list included; the rows are
 * static, so the span stays valid.
 */
#include "system/GhRelease.h"

std::span<const JsonMember<GhRelease>> JsonRecordTable<GhRelease>::Members()
{
    using M = JsonMember<GhRelease>;
    static const M rows[] = {
        M::Field<&GhRelease::TagName>(QLatin1StringView("tag_name")),
        M::Field<&GhRelease::Prerelease>(QLatin1StringView("prerelease")),
        M::Field<&GhRelease::Draft>(QLatin1StringView("draft")),
        M::Field<&GhRelease::Assets>(QLatin1StringView("assets")),
    };
    return rows;
}
