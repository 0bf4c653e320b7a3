#pragma once

#include "models/JsonValueTraits.h"
#include "system/GhAsset.h"
#include "util/NullableString.h"

#include <QList>

#include <memory>
#include <optional>

// The latest-release document of the release API; every other key is ignored.
// Null assets are dropped on reading; a null or missing list has no assets.
struct GhRelease
{
    NullableString TagName;
    bool Prerelease = false;
    bool Draft = false;
    std::optional<QList<std::shared_ptr<GhAsset>>> Assets;
};

template <>
struct JsonRecordTable<GhRelease>
{
    static std::span<const JsonMember<GhRelease>> Members();
};
