#pragma once

#include <QString>

#include <optional>

class EchSettings
{
public:
    // "half" or "full" (trimmed, case ignored), anything else the empty text.
    static QString NormalizeForceQuery(const std::optional<QString>& text);
};
