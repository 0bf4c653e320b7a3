#pragma once

#include "storage/ConfigProfileError.h"
#include "storage/ConfigProfileWarning.h"
#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <optional>

// Outcome of checking a profile text.
struct ConfigProfileResult
{
    std::optional<JsonObject> Root; // the parsed profile; none when Error is set
    ConfigProfileError Error = ConfigProfileError::None;
    ConfigProfileWarnings Warnings = ConfigProfileWarning::None;
    NullableString Message; // the parser's message for InvalidJson, else null

    bool IsValid() const { return Error == ConfigProfileError::None; }
};
