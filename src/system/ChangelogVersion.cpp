/*
 * Binds the JSON keys of a changelog entry to its fields; the table is static, so the returned
 * span stays valid.
 */
#include "system/ChangelogVersion.h"

std::span<const JsonMember<ChangelogVersion>> JsonRecordTable<ChangelogVersion>::Members()
{
    using M = JsonMember<ChangelogVersion>;
    static const M rows[] = {
        M::Field<&ChangelogVersion::Version>(QLatin1StringView("version")),
        M::Field<&ChangelogVersion::Zh>(QLatin1StringView("zh")),
        M::Field<&ChangelogVersion::En>(QLatin1StringView("en")),
    };
    return rows;
}
