#pragma once

#include "util/NullableString.h"

#include <QString>

// The three log levels the program offers for the core.
class XrayLogLevel
{
public:
    // "debug", "info" or "warning" as given (exact case); anything else, null
    // included, gives "warning".
    static QString Normalize(const NullableString& level);
};
