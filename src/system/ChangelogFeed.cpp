/*
 * Maps the JSON key "versions" to Versions; the table is static, so the returned span stays valid.
 */
#include "system/ChangelogFeed.h"

std::span<const JsonMember<ChangelogFeed>> JsonRecordTable<ChangelogFeed>::Members()
{
    using M = JsonMember<ChangelogFeed>;
    static const M rows[] = {
        M::Field<&ChangelogFeed::Versions>(QLatin1StringView("versions")),
    };
    return rows;
}
