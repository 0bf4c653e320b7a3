/*
 * Binds the two asset keys to their fields in a static table behind the returned span.
 */
#include "system/GhAsset.h"

std::span<const JsonMember<GhAsset>> JsonRecordTable<GhAsset>::Members()
{
    using M = JsonMember<GhAsset>;
    static const M rows[] = {
        M::Field<&GhAsset::Name>(QLatin1StringView("name")),
        M::Field<&GhAsset::Url>(QLatin1StringView("browser_download_url")),
    };
    return rows;
}
