#pragma once

#include "models/JsonValueTraits.h"
#include "util/NullableString.h"

// One asset of a published release; only the two keys the update check reads.
struct GhAsset
{
    NullableString Name;
    NullableString Url; // "browser_download_url"
};

template <>
struct JsonRecordTable<GhAsset>
{
    static std::span<const JsonMember<GhAsset>> Members();
};
