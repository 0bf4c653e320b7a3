#pragma once

#include <QFlags>

// Things in a valid profile the user may want to know about.
enum class ConfigProfileWarning
{
    None = 0,
    NoSystemProxyInbound = 1,
    UnknownOutboundTag = 2,
    NoAutoSystemRouting = 4,
};
Q_DECLARE_FLAGS(ConfigProfileWarnings, ConfigProfileWarning)
Q_DECLARE_OPERATORS_FOR_FLAGS(ConfigProfileWarnings)
