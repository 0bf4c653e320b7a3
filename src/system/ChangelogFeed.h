#pragma once

#include "models/JsonValueTraits.h"
#include "system/ChangelogVersion.h"

#include <QList>

#include <memory>
#include <optional>

// The changelog document: the release notes of every version. Null entries are
// dropped on reading.
struct ChangelogFeed
{
    std::optional<QList<std::shared_ptr<ChangelogVersion>>> Versions;
};

template <>
struct JsonRecordTable<ChangelogFeed>
{
    static std::span<const JsonMember<ChangelogFeed>> Members();
};
