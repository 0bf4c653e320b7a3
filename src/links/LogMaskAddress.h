#pragma once

#include "util/NullableString.h"

#include <QString>

// The address-masking modes of the core's log: "quarter", "half" and "full";
// the empty text means no masking.
class LogMaskAddress
{
public:
    // True exactly for the three modes (case-sensitive).
    static bool IsEnabled(const NullableString& mode);
    // The mode when it is enabled, otherwise the empty text.
    static QString Normalize(const NullableString& mode);
};
