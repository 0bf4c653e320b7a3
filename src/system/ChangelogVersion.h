#pragma once

#include "models/JsonValueTraits.h"
#include "util/NullableString.h"

#include <QList>

#include <optional>

// One version's release notes in the changelog document; every key may be missing
// or null.
struct ChangelogVersion
{
    NullableString Version;
    std::optional<QList<NullableString>> Zh;
    std::optional<QList<NullableString>> En;
};

template <>
struct JsonRecordTable<ChangelogVersion>
{
    static std::span<const JsonMember<ChangelogVersion>> Members();
};
